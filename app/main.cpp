// zennovar [--civil-types]: the desktop window of the converter, started in the working folder
// that holds `data` (the tree-code workbooks and the settings file) and receives `output`.
// --civil-types lists the civil model types, J-LandXML and Excel, beside IFC.
#include "application.hpp"

int main(int argc, char** argv) { return zn::app::run_application(argc, argv); }
