// The keyed archive decoder, as a stored value or a message of the process link reaches it, with the model's
// classes allowed; whatever decodes must archive again.
#include "Core/Foundation/KeyedArchive.h"
#include "Core/Model/ModelClasses.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool registered = (hearthcore::registerModelClasses(), true);
    (void)registered;
    using namespace hearthcore::archive;
    auto text = fuzzing::view(data, size);
    auto object = unarchiveObject(text, hearthcore::vaultItemClasses());
    if (object.ok() && object.value) (void)archive(object.value);
    auto value = unarchiveValue(text, hearthcore::vaultItemClasses());
    if (value.ok() && value.value) (void)archiveValue(*value.value);
    return 0;
}
