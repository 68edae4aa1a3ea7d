// Item sharing: one vault item as a one-time share link. The item's decrypted dictionary is sealed under a fresh
// key that exists only for this message; the web service stores the sealed text, and the key travels only in the
// link, after its "#".
#pragma once

#include <memory>
#include <string>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Model/VaultItem.h"

namespace hearthcore {

class HEARTHCORE_EXPORT ItemSharingService {
public:
    virtual ~ItemSharingService();

    // The share link; with `destroyOnView` the web service destroys the message once it has been viewed.
    virtual Future<std::string> shareItem(const std::shared_ptr<VaultItem> &item, bool destroyOnView) = 0;
};

// The web-service call that stores a sealed message: it sends the ciphertext alone (never the key or the nonce)
// and completes with the share link built from the stored message's identifier, the nonce and the key.
class HEARTHCORE_EXPORT SecretMessagePoster {
public:
    virtual ~SecretMessagePoster();
    virtual Future<std::string> postSecretMessage(const std::string &key, const Json &encryptedMessage,
                                                  bool destroyOnView) = 0;
};

}  // namespace hearthcore
