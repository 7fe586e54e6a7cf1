# Wraps the catalogue table into a C++ raw string, so that the table file is the one
# source of every code, message, location and flag.
file(READ ${IN} content)
file(WRITE ${OUT} "// Generated from error_codes.tsv; edit the table, not this file.\nR\"zncatalogue(${content})zncatalogue\"\n")
