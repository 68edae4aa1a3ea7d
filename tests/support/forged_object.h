// An archived object written by hand, under any class name and with any fields, as a peer on the other side of
// the process link might send it.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "Hearthcore/Core/Foundation/KeyedArchive.h"

namespace hearthcore::testing {

struct ForgedObject : archive::Codable {
    std::string name;
    archive::Dictionary fields;
    ForgedObject(std::string n, archive::Dictionary f) : name(std::move(n)), fields(std::move(f)) {}
    std::string archiveClassName() const override { return name; }
    void encode(archive::KeyedEncoder &coder) const override {
        for (const auto &[k, v] : fields) coder.encode(k, v);
    }
};

inline std::shared_ptr<const archive::Codable> forged(std::string name, archive::Dictionary fields) {
    return std::make_shared<ForgedObject>(std::move(name), std::move(fields));
}

}  // namespace hearthcore::testing
