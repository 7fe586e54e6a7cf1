// zennovar: the desktop window of the converter, started in the working folder that holds
// `data` (the tree-code workbooks and the settings file) and receives `output`.
#include "application.hpp"

int main(int argc, char** argv) { return zn::app::run_application(argc, argv); }
