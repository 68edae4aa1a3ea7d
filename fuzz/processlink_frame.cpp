// A frame as the other end of the process link sends it: the frame's archive, then each of its values decoded
// under the positions of its selector in either protocol, and the frame written again.
#include "Hearthcore/Core/Model/ModelClasses.h"
#include "Hearthcore/Core/ProcessLink/LinkFrame.h"
#include "Hearthcore/Core/ProcessLink/LinkModels.h"
#include "Hearthcore/Core/ProcessLink/LinkSchema.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace hearthcore::link;
    static const bool registered = (hearthcore::registerModelClasses(), registerLinkClasses(), true);
    (void)registered;
    std::string error;
    auto frame = decodeFrame(fuzzing::view(data, size), error);
    if (!frame) return 0;
    for (const Protocol *protocol : {&agentProtocol(), &clientAgentProtocol()}) {
        if (const MessageSpec *spec = protocol->find(frame->selector)) {
            (void)decodeParts(spec->arguments, frame->parts);
            (void)decodeParts(spec->reply, frame->parts);
        }
    }
    (void)encodeFrame(*frame);
    return 0;
}
