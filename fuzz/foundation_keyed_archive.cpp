// The keyed archive decoder, as a stored value or a message of the process link reaches it, with the model's
// classes and import rows allowed; whatever decodes must archive again.
#include "Hearthcore/Core/Foundation/KeyedArchive.h"
#include "Hearthcore/Core/ImportExport/UnimportedItem.h"
#include "Hearthcore/Core/Model/ModelClasses.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const hearthcore::archive::ClassList allowed = [] {
        hearthcore::registerModelClasses();
        hearthcore::UnimportedItem::registerClass();
        auto classes = hearthcore::vaultItemClasses();
        classes.push_back(hearthcore::UnimportedItem::kClassName);
        classes.push_back(std::string(hearthcore::archive::kArrayClass));
        return classes;
    }();
    using namespace hearthcore::archive;
    auto text = fuzzing::view(data, size);
    auto object = unarchiveObject(text, allowed);
    if (object.ok() && object.value) (void)archive(object.value);
    auto value = unarchiveValue(text, allowed);
    if (value.ok() && value.value) (void)archiveValue(*value.value);
    return 0;
}
