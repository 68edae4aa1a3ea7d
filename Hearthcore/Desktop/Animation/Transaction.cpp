#include "Hearthcore/Desktop/Animation/Transaction.h"

#include <utility>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/System/Runtime.h"

namespace hearthcore::desktop {

struct Transaction::Record {
    std::function<void()> completion;
    std::size_t pending = 0;
    bool committed = false;
    bool completed = false;

    void completeIfDone() {
        if (!committed || pending != 0 || completed) return;
        completed = true;
        Ticker::shared().deliver(std::move(completion));
    }
};

namespace {
std::vector<std::shared_ptr<Transaction::Record>> &openTransactions() {
    static std::vector<std::shared_ptr<Transaction::Record>> stack;
    return stack;
}
std::vector<AnimationGroup::Context> &openGroups() {
    static std::vector<AnimationGroup::Context> stack;
    return stack;
}
}  // namespace

void Transaction::begin() {
    openTransactions().push_back(std::make_shared<Record>());
}

void Transaction::setCompletion(std::function<void()> completion) {
    if (!openTransactions().empty()) openTransactions().back()->completion = std::move(completion);
}

void Transaction::commit() {
    auto &stack = openTransactions();
    if (stack.empty()) return;
    auto record = std::move(stack.back());
    stack.pop_back();
    record->committed = true;
    record->completeIfDone();
}

bool Transaction::isOpen() {
    return !openTransactions().empty();
}

Transaction::Membership Transaction::join() {
    Membership membership = openTransactions();
    for (auto &record : membership) ++record->pending;
    return membership;
}

void Transaction::leave(const Membership &membership) {
    for (auto &record : membership) {
        if (record->pending > 0) --record->pending;
        record->completeIfDone();
    }
}

ScopedTransaction::ScopedTransaction(std::function<void()> completion) {
    Transaction::begin();
    Transaction::setCompletion(std::move(completion));
}

ScopedTransaction::~ScopedTransaction() {
    Transaction::commit();
}

// ---- AnimationGroup

void AnimationGroup::run(const std::function<void(Context &)> &changes, std::function<void()> completion) {
    ScopedTransaction transaction(std::move(completion));
    auto &groups = openGroups();
    groups.push_back(Context{});
    // The context is reached through the stack while the changes run: they may adjust it first.
    struct Pop {
        ~Pop() { openGroups().pop_back(); }
    } pop;
    if (changes) changes(groups.back());
}

void AnimationGroup::run(double duration, Curve curve, const std::function<void()> &changes,
                         std::function<void()> completion) {
    run(
        [&](Context &context) {
            context.duration = duration;
            context.curve = curve;
            if (changes) changes();
        },
        std::move(completion));
}

const AnimationGroup::Context *AnimationGroup::current() {
    const auto &groups = openGroups();
    return groups.empty() ? nullptr : &groups.back();
}

// ---- AnimatedNumber

AnimatedNumber::AnimatedNumber(double value) : model_(value) {}

AnimatedNumber::~AnimatedNumber() {
    Ticker::shared().unwatch(this);
    if (running_) Transaction::leave(running_->membership);
}

double AnimatedNumber::presented() const {
    if (!running_) return model_;
    const double t = running_->duration > 0 ? (Ticker::shared().now() - running_->begin) / running_->duration : 1.0;
    return running_->from + (model_ - running_->from) * running_->curve.valueAt(t);
}

void AnimatedNumber::set(double value) {
    const double shown = presented();
    const AnimationGroup::Context *group = AnimationGroup::current();
    if (running_) {
        // Replaced: the earlier change counts as ended for its transactions.
        Transaction::leave(running_->membership);
        running_.reset();
    }
    model_ = value;
    if (group && group->allowsImplicitAnimation && group->duration > 0 && shown != value) {
        running_ = Run{shown, Ticker::shared().now(), group->duration, group->curve, Transaction::join()};
        Ticker::shared().watch(this);
    }
    if (onChange) onChange(presented());
}

void AnimatedNumber::tick(double now, CompletionList &) {
    if (!running_) return;
    const bool ended = now >= running_->begin + running_->duration - Ticker::kEndTolerance;
    Transaction::Membership membership;
    if (ended) {
        membership = std::move(running_->membership);
        running_.reset();
    }
    if (onChange) onChange(presented());
    if (ended) Transaction::leave(membership);
}

// ---- the view animation

void animate(double duration, double delay, TimingFunction timing, std::function<void()> animations,
             std::function<void()> completion) {
    Queue::main()->asyncLater(
        delay,
        [duration, timing, animations = std::move(animations), completion = std::move(completion)]() mutable {
            AnimationGroup::run(duration, curveFor(timing), animations, std::move(completion));
        },
        uiClock());
}

}  // namespace hearthcore::desktop
