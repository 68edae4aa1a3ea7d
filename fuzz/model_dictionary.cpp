// The item model's dictionary readers, fed what the web service or the store gives them: JSON text read by the
// JSON helpers, then each kind's metadata factory, and the dictionary written back.
#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/NoteItem.h"
#include "Hearthcore/Core/Model/VaultItem.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace hearthcore;
    auto json = JsonHelpers::jsonObjFrom(fuzzing::view(data, size));
    if (!json) return 0;
    if (auto m = VaultItemMetadata::fromDictionary(*json)) (void)JsonHelpers::stringFromJson(m->toDictionary());
    if (auto m = LoginItemMetadata::fromDictionary(*json)) (void)JsonHelpers::stringFromJson(m->toDictionary());
    if (auto m = NoteItemMetadata::fromDictionary(*json)) (void)JsonHelpers::stringFromJson(m->toDictionary());
    if (auto m = CreditCardItemMetadata::fromDictionary(*json)) (void)JsonHelpers::stringFromJson(m->toDictionary());
    return 0;
}
