// Bags of observer tokens, emptied in one call (and when the bag goes).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

// A subscription of a notification centre. The centre that hands it out knows how to end it.
class HEARTHCORE_EXPORT ObserverToken {
public:
    virtual ~ObserverToken();
    // Removes the observer from the centre that registered it.
    virtual void removeObserver() = 0;
};

// Holds tokens and lets go of them together. Safe to use from several threads.
class HEARTHCORE_EXPORT TokenBag {
public:
    using Token = std::shared_ptr<ObserverToken>;

    TokenBag() = default;
    TokenBag(const TokenBag &) = delete;
    TokenBag &operator=(const TokenBag &) = delete;
    virtual ~TokenBag();

    std::vector<Token> tokens() const;
    void setTokens(std::vector<Token> tokens);
    void addToken(Token token);
    // Lets go of every token.
    virtual void removeAllTokens();

protected:
    std::vector<Token> takeTokens();

private:
    mutable std::mutex mutex_;
    std::vector<Token> tokens_;
};

// A bag of notification observers: emptying it (or destroying it) unregisters every observer, in order.
class HEARTHCORE_EXPORT NoteObserverTokenBag : public TokenBag {
public:
    NoteObserverTokenBag() = default;
    ~NoteObserverTokenBag() override;
    void removeAllTokens() override;
};

}  // namespace hearthcore
