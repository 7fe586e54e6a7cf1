// zennovar [--civil-types]: the desktop window of the converter, started in the working folder
// that holds `data` (the tree-code workbooks and the settings file) and receives `output`.
// --civil-types lists the civil model types, J-LandXML and Excel, beside IFC.
#include "application.hpp"
#include "platform/interrupt_cleanup.hpp"
#include "shared/messages.hpp"

int main(int argc, char** argv) {
  // Closing the terminal the window was started from, or killing it, mid-run leaves no
  // temporary file in data/ or output/.
  zn::platform::remove_temporaries_on_interrupt(zn::messages::console::INTERRUPTED);
  return zn::app::run_application(argc, argv);
}
