/*
 * Both overrides of the J-LandXML file processor throw std::logic_error, so calling either opens
 * or converts no file.
 */
#include "civil/land_xml/xml_file_processor.hpp"

#include <stdexcept>

namespace zn {

void XmlFileProcessor::open_file() { throw std::logic_error("the J-LandXML reader is not available yet"); }

CivilConvertResult XmlFileProcessor::convert() { throw std::logic_error("the J-LandXML reader is not available yet"); }

}  // namespace zn
