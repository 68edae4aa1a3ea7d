// A CSV file as a user picks it for import: the reader, the header pass and every row of the importer.
#include "Hearthcore/Core/ImportExport/CsvImportService.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    (void)hearthcore::CsvImportServiceImpl::parseText(fuzzing::view(data, size));
    return 0;
}
