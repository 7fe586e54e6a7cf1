// The one-line JSON summary of an IFC run that `ifc-check` prints: the register, the
// data-check flag, the object and quantity records, the project name and applicable date.
// Written straight to the stream, record by record: a large model has millions of records,
// and a document tree of them would cost several times the records' own memory.
#pragma once

#include <ostream>

#include "run/ifc_route.hpp"

namespace zn {

// {"register": {file: {code: {"count": n, "occurrence_location": [..]}}}, "data_check": b,
//  "objects": [..], "quantities": [..], "project_name": t|null, "applicable_date": t|null}
// Keys in insertion order; a record's absent fields are left out; a number that is not
// finite is null. No line break at the end.
void write_ifc_check_json(std::ostream& out, const IfcRunResult& run);

}  // namespace zn
