#include "Hearthcore/Core/Foundation/TokenBag.h"

#include <utility>

#include "Hearthcore/Core/Foundation/Disposable.h"

namespace hearthcore {

Disposable::~Disposable() = default;
ObserverToken::~ObserverToken() = default;

TokenBag::~TokenBag() {
    TokenBag::removeAllTokens();
}

std::vector<TokenBag::Token> TokenBag::tokens() const {
    std::lock_guard lock(mutex_);
    return tokens_;
}

void TokenBag::setTokens(std::vector<Token> tokens) {
    std::vector<Token> old;
    std::lock_guard lock(mutex_);
    old = std::exchange(tokens_, std::move(tokens));
}

void TokenBag::addToken(Token token) {
    std::lock_guard lock(mutex_);
    tokens_.push_back(std::move(token));
}

std::vector<TokenBag::Token> TokenBag::takeTokens() {
    std::lock_guard lock(mutex_);
    return std::exchange(tokens_, {});
}

void TokenBag::removeAllTokens() {
    takeTokens();
}

// The base destructor cannot reach this override, so the bag unregisters its observers here.
NoteObserverTokenBag::~NoteObserverTokenBag() {
    NoteObserverTokenBag::removeAllTokens();
}

void NoteObserverTokenBag::removeAllTokens() {
    for (const auto &token : takeTokens()) {
        if (token) token->removeObserver();
    }
}

}  // namespace hearthcore
