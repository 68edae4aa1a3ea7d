#include "Hearthcore/Core/Engagement/InAppMessageService.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Foundation/Log.h"

namespace hearthcore {

namespace {

bool inContext(const InAppMessage &message, InAppMessageAppContext context) {
    if (context == InAppMessageAppContext::none) return false;
    const auto &contexts = message.contexts();
    return std::any_of(contexts.begin(), contexts.end(), [context](InAppMessageAppContext c) {
        return c == context || c == InAppMessageAppContext::any;
    });
}

bool hasCommand(const std::vector<InAppMessageInteractionPtr> &history, InAppMessageInteractionCommand command) {
    return std::any_of(history.begin(), history.end(),
                       [command](const InAppMessageInteractionPtr &i) { return i->action()->command() == command; });
}

struct Spacing {
    double seconds;
    const char *line;
};

std::optional<Spacing> spacingOf(InAppMessageShowingFrequency frequency) {
    switch (frequency) {
        case InAppMessageShowingFrequency::onceEvery24h:
            return Spacing{86400, "Verify: already showed this message in the past 24h: "};
        case InAppMessageShowingFrequency::onceEvery7d:
            return Spacing{604800, "Verify: already showed this message in the past 7d: "};
        case InAppMessageShowingFrequency::onceEvery14d:
            return Spacing{1209600, "Verify: already showed this message in the past 14d: "};
        case InAppMessageShowingFrequency::onceEvery30d:
            return Spacing{2592000, "Verify: already showed this message in the past 30d: "};
        case InAppMessageShowingFrequency::always:
        case InAppMessageShowingFrequency::justOnce:
            break;
    }
    return std::nullopt;
}

bool checkFrequency(const std::vector<InAppMessageInteractionPtr> &history, const InAppMessage &message, Date now) {
    const auto &frequency = message.frequency()->frequency();
    if (!frequency || *frequency == InAppMessageShowingFrequency::always) return true;
    if (*frequency == InAppMessageShowingFrequency::justOnce) {
        if (history.empty()) return true;
        QL_LOG_DEBUG("Verify: already showed this message: {}", message.id());
        return false;
    }
    const Spacing spacing = *spacingOf(*frequency);
    for (const auto &interaction : history) {
        const double age = (now - interaction->date()).count();
        if (age <= spacing.seconds) {
            QL_LOG_DEBUG("{}{}", spacing.line, message.id());
            return false;
        }
    }
    return true;
}

// The compact JSON text of the history; nothing when a text in it cannot be written.
std::optional<std::string> encodeHistory(const std::vector<InAppMessageInteractionPtr> &history) {
    Json array = Json::array();
    for (const auto &interaction : history) array.push_back(interaction->toJson());
    try {
        return array.dump();
    } catch (const std::exception &e) {
        QL_LOG_WARNING("the in-app message history cannot be written: {}", e.what());
        return std::nullopt;
    }
}

// The answer, or no when the answerer cannot give one.
Future<bool> answerOrNo(Clipeable &answerer, const InAppMessageConditionPtr &condition,
                        const InAppMessagePtr &message) {
    Future<bool> reply = Future<bool>::failed(SharedError::inAppMessageError());
    try {
        reply = answerer.shouldShowMessage(condition, message);
    } catch (const std::exception &e) {
        reply = Future<bool>::failed(SharedError::generalError(std::string(e.what())));
    }
    Promise<bool> promise;
    Future<bool> out = promise.future();
    reply.onComplete(
        ExecutionContext::immediate(), [promise, condition, id = message->id()](const Result<bool> &result) mutable {
            if (result.isSuccess()) {
                promise.success(result.value());
                return;
            }
            QL_LOG_WARNING("Verify: condition {}:{} of message {} cannot be answered ({}), so it does not hold",
                           condition->service(), condition->property(), id,
                           result.error().toDescriptiveString().value_or(result.error().name()));
            promise.success(false);
        });
    return out;
}

}  // namespace

Result<std::vector<InAppMessageInteractionPtr>> InAppMessageServiceImpl::decodeHistory(const archive::Bytes &bytes) {
    if (bytes.size() > kMaxStoredHistoryBytes) {
        return SharedError::generalError(std::string("the stored history is larger than the limit"));
    }
    const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    if (!jsonNestsWithin(text)) return SharedError::generalError(std::string("the stored history nests too deeply"));
    const Json json = Json::parse(text, nullptr, false);
    if (!json.is_array()) return SharedError::generalError(std::string("the stored history is not a JSON array"));
    std::vector<InAppMessageInteractionPtr> history;
    history.reserve(json.size());
    for (const Json &element : json) {
        auto interaction = InAppMessageInteraction::fromJson(element);
        if (interaction.hasError()) return interaction.error();
        history.push_back(interaction.value());
    }
    return history;
}

Clipeable::~Clipeable() = default;

void InAppMessageService::registerService(std::shared_ptr<Clipeable>) {
    QL_LOG_WARNING("should not reach here, check if ServiceImpl override this properly");
}

std::shared_ptr<InAppMessageServiceImpl> InAppMessageServiceImpl::create(
    std::shared_ptr<ApiClientService> apiClientService, std::shared_ptr<PersistenceService> persistenceService,
    AccountService &accountService, std::shared_ptr<HealthMonitorService> healthMonitorService,
    std::shared_ptr<OrvenelService> orvenelService, std::vector<InAppMessagePtr> messages, EnvironmentPtr environment) {
    auto service = std::shared_ptr<InAppMessageServiceImpl>(new InAppMessageServiceImpl(
        std::move(apiClientService), std::move(persistenceService), std::move(healthMonitorService),
        std::move(orvenelService), std::move(messages), std::move(environment)));
    service->vaultStatusChangeHandler_ = accountService.vaultLockEvent().addHandler(
        service, [](InAppMessageServiceImpl &self, VaultStatus status) { self.handleVaultStatusChange(status); });
    return service;
}

InAppMessageServiceImpl::InAppMessageServiceImpl(std::shared_ptr<ApiClientService> apiClientService,
                                                 std::shared_ptr<PersistenceService> persistenceService,
                                                 std::shared_ptr<HealthMonitorService> healthMonitorService,
                                                 std::shared_ptr<OrvenelService> orvenelService,
                                                 std::vector<InAppMessagePtr> messages, EnvironmentPtr environment)
    : apiClientService_(std::move(apiClientService)),
      persistenceService_(std::move(persistenceService)),
      healthMonitorService_(std::move(healthMonitorService)),
      orvenelService_(std::move(orvenelService)),
      environment_(std::move(environment)),
      messages_(std::move(messages)) {}

Future<InAppMessagePtr> InAppMessageServiceImpl::shouldShow(InAppMessageAppContext context,
                                                            std::optional<bool> recordImpression) {
    const Date now = environment_->now();
    std::vector<InAppMessagePtr> candidates;
    std::vector<std::shared_ptr<Clipeable>> answerers;
    {
        std::lock_guard lock(mutex_);
        answerers = registeredServices_;
        for (const auto &message : messages_) {
            if (!message || !message->frequency() || !inContext(*message, context)) continue;
            if (!verifyPeriod(*message, now) || !verifyHistory(*message, now)) continue;
            candidates.push_back(message);
        }
    }
    std::vector<Future<bool>> checks;
    checks.reserve(candidates.size());
    for (const auto &candidate : candidates) checks.push_back(verifyCondition(candidate, answerers));

    Promise<InAppMessagePtr> promise;
    Future<InAppMessagePtr> out = promise.future();
    std::weak_ptr<InAppMessageServiceImpl> weak = weak_from_this();
    sequence(checks).onComplete(
        ExecutionContext::immediate(), [promise, candidates = std::move(candidates), weak,
                                        recordImpression](const Result<std::vector<bool>> &passed) mutable {
            if (passed.hasError()) {
                promise.failure(passed.error());
                return;
            }
            InAppMessagePtr picked;
            for (std::size_t i = 0; i < candidates.size(); ++i) {
                if (passed.value()[i] && (!picked || candidates[i]->rank() < picked->rank())) picked = candidates[i];
            }
            if (picked && recordImpression.value_or(false)) {
                if (auto self = weak.lock()) {
                    self->postAction(std::make_shared<InAppMessageAction>(InAppMessageInteractionCommand::impression,
                                                                          nullptr, std::nullopt),
                                     picked);
                }
            }
            promise.success(std::move(picked));
        });
    return out;
}

bool InAppMessageServiceImpl::verifyPeriod(const InAppMessage &message, Date now) const {
    const auto &period = message.frequency()->period();
    if (!period) return true;
    if ((period->start() && now < *period->start()) || (period->end() && now > *period->end())) {
        QL_LOG_DEBUG("Verify: Period not met for message: {}", message.title());
        return false;
    }
    return true;
}

bool InAppMessageServiceImpl::verifyHistory(const InAppMessage &message, Date now) {
    std::vector<InAppMessageInteractionPtr> own;
    for (const auto &interaction : historyLocked()) {
        if (interaction->message()->id() == message.id()) own.push_back(interaction);
    }
    std::stable_sort(
        own.begin(), own.end(),
        [](const InAppMessageInteractionPtr &a, const InAppMessageInteractionPtr &b) { return a->date() > b->date(); });
    const InAppMessageFrequency &frequency = *message.frequency();
    if (!frequency.canShowAfterDismiss() && hasCommand(own, InAppMessageInteractionCommand::dismiss)) {
        QL_LOG_DEBUG("Verify: Message was already dismissed and isn't supposed to show again: {}", message.id());
        return false;
    }
    if (!frequency.canShowAfterAction() && hasCommand(own, InAppMessageInteractionCommand::interaction)) {
        QL_LOG_DEBUG("Verify: Message was already acted upon and isn't supposed to show again: {}", message.id());
        return false;
    }
    if (frequency.shouldShowUntilDismissed()) {
        std::erase_if(own, [](const InAppMessageInteractionPtr &i) {
            return i->action()->command() != InAppMessageInteractionCommand::dismiss;
        });
    }
    return checkFrequency(own, message, now);
}

Future<bool> InAppMessageServiceImpl::verifyCondition(const InAppMessagePtr &message,
                                                      const std::vector<std::shared_ptr<Clipeable>> &answerers) {
    const auto &conditions = message->conditions();
    if (!conditions || conditions->empty()) return Future<bool>::succeeded(true);
    std::vector<Future<bool>> replies;
    for (const auto &condition : *conditions) {
        if (!condition || !condition->compareCondition()) return Future<bool>::succeeded(false);
        std::shared_ptr<Clipeable> answerer;
        if (condition->service() == kName) {
            answerer = shared_from_this();
        } else {
            auto found = std::find_if(answerers.begin(), answerers.end(),
                                      [&condition](const auto &a) { return a->getName() == condition->service(); });
            if (found != answerers.end()) answerer = *found;
        }
        if (!answerer) {
            QL_LOG_WARNING("Verify: Service {} not found for message: {}", condition->service(), message->id());
            return Future<bool>::succeeded(false);
        }
        replies.push_back(answerOrNo(*answerer, condition, message));
    }
    return sequence(replies).map(ExecutionContext::immediate(), [](const std::vector<bool> &answers) {
        return std::all_of(answers.begin(), answers.end(), [](bool holds) { return holds; });
    });
}

Future<bool> InAppMessageServiceImpl::shouldShowMessage(const InAppMessageConditionPtr &condition,
                                                        const InAppMessagePtr &message) {
    if (!condition || condition->property() != kDaysSinceLastPrompt || !condition->compareCondition()) {
        return Future<bool>::failed(SharedError::inAppMessageError(InAppMessageError::propertyNotSupported));
    }
    const std::string ownId = message ? message->id() : std::string();
    const auto history = getHistory();
    auto last = std::find_if(history.rbegin(), history.rend(),
                             [&ownId](const InAppMessageInteractionPtr &i) { return i->message()->id() != ownId; });
    if (last == history.rend()) return Future<bool>::succeeded(true);
    const std::int64_t days = DateHelpers::daysSince((*last)->date(), environment_->now());
    return Future<bool>::succeeded(condition->compareCondition()->compare(InAppMessageValue(days)));
}

void InAppMessageServiceImpl::postAction(const InAppMessageActionPtr &action, const InAppMessagePtr &message) {
    if (!action || !message) return;
    {
        std::lock_guard lock(mutex_);
        auto &history = historyLocked();
        std::erase_if(history, [&](const InAppMessageInteractionPtr &i) {
            return i->message()->id() == message->id() && i->action()->command() == action->command();
        });
        history.push_back(std::make_shared<InAppMessageInteraction>(action, message, environment_->now()));
        if (history.size() > kMaxHistory)
            history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(kMaxHistory));
        QL_LOG_DEBUG("-----IN-APP MESSAGE HISTORY-----");
        for (const auto &interaction : history) {
            QL_LOG_DEBUG("{}: interaction {} for message id: {}",
                         DateHelpers::stringFromDate(interaction->date()).value_or("?"),
                         caseName(interaction->action()->command()), interaction->message()->id());
        }
        QL_LOG_DEBUG("----------");
        storeHistoryLocked();
    }
    const std::string name = eventName(*action, *message);
    if (healthMonitorService_) (void)healthMonitorService_->postEvent(name, std::nullopt);
    if (orvenelService_) {
        orvenelService_->postFeatureUsed(name).onComplete(ExecutionContext::immediate(), [](const Result<Unit> &r) {
            if (r.isSuccess()) {
                QL_LOG_DEBUG("posted in-app message service interaction");
            } else {
                QL_LOG_WARNING("failed posting in-app message service interaction {}",
                               r.error().toDescriptiveString().value_or(r.error().name()));
            }
        });
    }
}

void InAppMessageServiceImpl::storeHistoryLocked() {
    auto &history = *history_;
    auto text = encodeHistory(history);
    // A history too large to be read back loses its oldest interactions.
    while (text && text->size() > kMaxStoredHistoryBytes && !history.empty()) {
        history.erase(history.begin());
        text = encodeHistory(history);
    }
    if (!text) return;
    (void)persistenceService_->persistToDefaults(UserDefaultKey::inAppMessageHistory,
                                                 PropertyList(archive::Bytes(text->begin(), text->end())));
}

std::string InAppMessageServiceImpl::eventName(const InAppMessageAction &action, const InAppMessage &message) {
    switch (action.command()) {
        case InAppMessageInteractionCommand::impression:
            return message.id() + "_impression";
        case InAppMessageInteractionCommand::interaction:
            return message.id() + "_interaction" + (action.id() ? "_" + *action.id() : std::string());
        case InAppMessageInteractionCommand::dismiss:
            return message.id() + "_dismiss";
    }
    return message.id();
}

void InAppMessageServiceImpl::registerService(std::shared_ptr<Clipeable> service) {
    if (!service) return;
    const std::string name = service->getName();
    std::lock_guard lock(mutex_);
    for (const auto &registered : registeredServices_) {
        if (registered->getName() == name) return;
    }
    registeredServices_.push_back(std::move(service));
}

void InAppMessageServiceImpl::registerMessage(InAppMessagePtr message) {
    if (!message) return;
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
}

void InAppMessageServiceImpl::registerMessages(const std::vector<InAppMessagePtr> &messages) {
    std::lock_guard lock(mutex_);
    for (const auto &message : messages) {
        if (message) messages_.push_back(message);
    }
}

std::vector<InAppMessageInteractionPtr> InAppMessageServiceImpl::getHistory() {
    std::lock_guard lock(mutex_);
    return historyLocked();
}

std::vector<InAppMessageInteractionPtr> &InAppMessageServiceImpl::historyLocked() {
    if (history_) return *history_;
    history_.emplace();
    auto stored = persistenceService_->getFromDefaults(UserDefaultKey::inAppMessageHistory);
    if (stored.hasError()) return *history_;
    const archive::Bytes *bytes = stored.value().get<archive::Bytes>();
    if (bytes == nullptr) return *history_;
    auto decoded = decodeHistory(*bytes);
    if (decoded.hasError()) {
        QL_LOG_DEBUG("{}", decoded.error().message().value_or(decoded.error().name()));
        QL_LOG_WARNING("In-app message model changed, so wiping history");
        (void)persistenceService_->deleteFromDefaults(UserDefaultKey::inAppMessageHistory);
        return *history_;
    }
    auto all = std::move(decoded).value();
    if (all.size() > kMaxHistory) all.erase(all.begin(), all.end() - static_cast<std::ptrdiff_t>(kMaxHistory));
    *history_ = std::move(all);
    return *history_;
}

void InAppMessageServiceImpl::wipeHistory() {
    std::lock_guard lock(mutex_);
    history_.emplace();
    (void)persistenceService_->deleteFromDefaults(UserDefaultKey::inAppMessageHistory);
}

void InAppMessageServiceImpl::handleVaultStatusChange(VaultStatus status) {
    if (status == VaultStatus::noAccount) wipeHistory();
}

}  // namespace hearthcore
