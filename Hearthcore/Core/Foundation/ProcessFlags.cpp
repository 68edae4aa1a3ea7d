#include "Hearthcore/Core/Foundation/ProcessFlags.h"

namespace hearthcore {

std::atomic<bool> MAINAPP{false};
std::atomic<bool> EXTENSION{false};

}  // namespace hearthcore
