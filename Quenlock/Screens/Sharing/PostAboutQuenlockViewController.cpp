#include "Quenlock/Screens/Sharing/PostAboutQuenlockViewController.h"

#include <QHBoxLayout>
#include <QUrl>
#include <QVBoxLayout>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Platform/Utils.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Style/StyleSets.h"
#include "Hearthcore/Screens/Common/Localized.h"

namespace quenlock {

using hearthcore::InAppMessageInteractionCommand;
using hearthcore::screens::localized;

std::optional<std::string> shareComposeURL(const std::string &postText, const std::string &composeAddress) {
    const std::string address = composeAddress + hearthcore::Utils::urlEncode({{"text", postText}});
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != "https" && url.scheme() != "http") || url.host().isEmpty()) {
        return std::nullopt;
    }
    return address;
}

std::vector<PostTextRun> postTextRuns(const QString &postText, const std::vector<QString> &highlightedStrings) {
    std::vector<bool> marked(static_cast<std::size_t>(postText.size()), false);
    for (const QString &part : highlightedStrings) {
        if (part.isEmpty()) continue;
        const auto at = postText.indexOf(part);
        if (at < 0) continue;
        for (qsizetype i = at; i < at + part.size(); ++i) marked[static_cast<std::size_t>(i)] = true;
    }
    std::vector<PostTextRun> runs;
    for (qsizetype i = 0; i < postText.size(); ++i) {
        const bool highlighted = marked[static_cast<std::size_t>(i)];
        if (runs.empty() || runs.back().highlighted != highlighted) runs.push_back({QString(), highlighted});
        runs.back().text += postText[i];
    }
    return runs;
}

namespace {

QString runsAsRichText(const std::vector<PostTextRun> &runs, const QColor &highlight) {
    QString html;
    for (const auto &run : runs) {
        QString escaped = run.text.toHtmlEscaped();
        escaped.replace("\n", "<br>");
        if (run.highlighted) {
            html += QString("<span style=\"color:%1\">%2</span>").arg(highlight.name(), escaped);
        } else {
            html += escaped;
        }
    }
    return html;
}

}  // namespace

QLPostAboutQuenlockViewController::QLPostAboutQuenlockViewController(SharePromptServices services)
    : services_(std::move(services)),
      carousel_(std::make_shared<QLHorizontalCarouselCollectionViewController>(services_.windows)) {}

QLPostAboutQuenlockViewController::~QLPostAboutQuenlockViewController() {
    if (!message || !services_.messages) return;
    for (const auto &action : message->actions()) {
        if (action && action->command() == InAppMessageInteractionCommand::dismiss) {
            services_.messages->postAction(action, message);
            break;
        }
    }
}

std::unique_ptr<hearthcore::desktop::QLView> QLPostAboutQuenlockViewController::loadView() {
    auto root = std::make_unique<hearthcore::desktop::ColoredView>();
    root->setObjectName("postAboutQuenlock");
    root->setBackgroundColor(hearthcore::desktop::palette::qlSubWindowBackgroundColor());
    auto *column = new QVBoxLayout(root.get());
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(14);
    auto *title = new QLabel(localized("Share Quenlock with your friends"), root.get());
    title->setObjectName("postAboutTitle");
    QFont bold = hearthcore::desktop::systemFont(18);
    bold.setBold(true);
    title->setFont(bold);
    title->setAlignment(Qt::AlignCenter);
    hearthcore::desktop::setLabelTextColor(*title, hearthcore::desktop::palette::qlTextPrimary());
    column->addWidget(title);

    QWidget *strip = carousel_->view();
    strip->setParent(root.get());
    strip->setFixedHeight(170);
    column->addWidget(strip);

    postTextLabel_ = new QLabel(root.get());
    postTextLabel_->setObjectName("postTextLabel");
    postTextLabel_->setAccessibleName(localized("Post text"));
    postTextLabel_->setWordWrap(true);
    postTextLabel_->setTextFormat(Qt::RichText);
    postTextLabel_->setFont(hearthcore::desktop::systemFont(16));
    postTextLabel_->setMinimumHeight(110);
    postTextLabel_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    hearthcore::desktop::setLabelTextColor(*postTextLabel_, hearthcore::desktop::palette::qlTextPrimary());
    column->addWidget(postTextLabel_, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    shareButton_ = new hearthcore::desktop::QLButton(hearthcore::desktop::QLButtonStyle::primary, localized("Share"),
                                                     {}, root.get());
    shareButton_->setObjectName("shareButton");
    shareButton_->setDefault(true);
    buttons->addWidget(shareButton_);
    column->addLayout(buttons);
    root->resize(560, 480);
    return root;
}

void QLPostAboutQuenlockViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    addChild(carousel_);
    // What the embedding does: the prompt hears of every selection, and the carousel shows the whole catalogue.
    if (auto self = weak_from_this().lock()) {
        carousel_->setCarouselDelegate(std::shared_ptr<QLHorizontalCarouselDelegate>(self, this));
    }
    carousel_->setSocialShareContents(hearthcore::SocialShareCatalog::contents());
    connect(shareButton_, &QPushButton::clicked, this, [this] { shareButtonPressed(); });
}

void QLPostAboutQuenlockViewController::viewDidAppear() {
    carousel_->viewDidAppear();
}

void QLPostAboutQuenlockViewController::horizontalCarousel(QObject &, const hearthcore::SocialShareContent &content) {
    postText_ = QString::fromStdString(content.twitterText);
    std::vector<QString> highlighted;
    for (const auto &part : content.blueTwitterStrings) highlighted.push_back(QString::fromStdString(part));
    runs_ = postTextRuns(postText_, highlighted);
    if (postTextLabel_) {
        postTextLabel_->setText(runsAsRichText(runs_, hearthcore::desktop::palette::skyBlue()));
        // What a screen reader reads after the label's name: the post itself.
        postTextLabel_->setAccessibleDescription(postText_);
    }
}

void QLPostAboutQuenlockViewController::shareButtonPressed() {
    if (message && services_.messages) {
        for (const auto &action : message->actions()) {
            if (action && action->command() == InAppMessageInteractionCommand::interaction &&
                action->id() == std::optional<std::string>(kNetworkOpenActionId)) {
                services_.messages->postAction(action, message);
                break;
            }
        }
    }
    if (const auto url = shareComposeURL(postText_.toStdString(), composeAddress)) {
        if (!services_.urls || !services_.urls->open(*url)) QL_LOG_WARNING("the compose page could not be opened");
    } else {
        QL_LOG_WARNING("the compose address is not a valid address");
    }
    if (QWidget *window = view()->window(); window && window != view()) window->close();
    if (services_.presentAchievements)
        services_.presentAchievements({hearthcore::AchievementID::shareABrom}, true, false);
}

}  // namespace quenlock
