// A process's memory as the kernel counts it in /proc/PID/smaps_rollup, in MB: resident (RSS), its proportional
// share (PSS: each shared page divided among the processes that map it) and its private memory (USS:
// Private_Clean + Private_Dirty, the pages no other process maps, which the process alone costs the machine).
#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

namespace qlbench {

struct PrivateMemory {
    double rss = -1, pss = -1, uss = -1;
};

inline PrivateMemory privateMemory(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    double rss = -1, pss = -1, clean = -1, dirty = -1;
    std::string line;
    const auto field = [&line](const char *key, double &out) {
        const std::string k(key);
        if (line.rfind(k, 0) == 0) out = std::stod(line.substr(k.size())) / 1024.0;
    };
    while (std::getline(in, line)) {
        field("Rss:", rss);
        field("Pss:", pss);
        field("Private_Clean:", clean);
        field("Private_Dirty:", dirty);
    }
    PrivateMemory m;
    m.rss = rss;
    m.pss = pss;
    if (clean >= 0 && dirty >= 0) m.uss = clean + dirty;
    return m;
}

}  // namespace qlbench
