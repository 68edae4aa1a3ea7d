#include "Hearthcore/Screens/Detail/SecureNoteViewController.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "Hearthcore/Core/Catalogue/ServiceLookup.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Text/TextAdditions.h"
#include "Hearthcore/Desktop/Windows/NavigationController.h"
#include "Hearthcore/Screens/Common/Localized.h"
#include "Hearthcore/Screens/Detail/ItemDetailRules.h"

namespace hearthcore::screens {

namespace {

// The copy button reports its click to a delegate it holds; this one forwards to the controller, if still there.
class CopyForwarder final : public desktop::TooltipClickDelegate {
public:
    explicit CopyForwarder(std::weak_ptr<QXSecureNoteViewController> owner) : owner_(std::move(owner)) {}
    void tooltipClicked(desktop::TooltipType type) override {
        if (auto owner = owner_.lock()) owner->tooltipClicked(type);
    }

private:
    std::weak_ptr<QXSecureNoteViewController> owner_;
};

}  // namespace

double secureNoteViewHeight(double textHeight, double screenHeight) {
    return std::max(std::min(textHeight + QXSecureNoteViewController::kNoteViewVerticalMargin, screenHeight * 2 / 3),
                    100.0);
}

std::shared_ptr<QXSecureNoteViewController> QXSecureNoteViewController::make(
    std::shared_ptr<QLSecureNoteViewModel> viewModel, std::shared_ptr<ClipboardService> clipboard,
    std::shared_ptr<desktop::UrlOpener> urls) {
    std::shared_ptr<QXSecureNoteViewController> controller(
        new QXSecureNoteViewController(std::move(viewModel), std::move(clipboard), std::move(urls)));
    controller->weakSelf_ = controller;
    return controller;
}

QXSecureNoteViewController::QXSecureNoteViewController(std::shared_ptr<QLSecureNoteViewModel> viewModel,
                                                       std::shared_ptr<ClipboardService> clipboard,
                                                       std::shared_ptr<desktop::UrlOpener> urls)
    : viewModel_(std::move(viewModel)), clipboard_(std::move(clipboard)), urls_(std::move(urls)) {}

QXSecureNoteViewController::~QXSecureNoteViewController() = default;

std::unique_ptr<desktop::QLView> QXSecureNoteViewController::loadView() {
    auto root = std::make_unique<desktop::QLView>();
    root->setObjectName("QXSecureNoteViewController");
    auto *layout = new QVBoxLayout(root.get());
    layout->setContentsMargins(16, 12, 16, 12);
    titleLabel_ = new QLabel(root.get());
    titleLabel_->setObjectName("titleLabel");
    QFont bold = titleLabel_->font();
    bold.setBold(true);
    titleLabel_->setFont(bold);
    layout->addWidget(titleLabel_);
    focusCircleView_ = new desktop::QLFocusRingView(root.get());
    focusCircleView_->setObjectName("focusCircleView");
    auto *ringLayout = new QHBoxLayout(focusCircleView_);
    ringLayout->setContentsMargins(6, 6, 6, 6);
    noteTextView_ = new desktop::QLTextView(focusCircleView_);
    noteTextView_->setObjectName("noteTextView");
    ringLayout->addWidget(noteTextView_, 1);
    layout->addWidget(focusCircleView_, 1);
    return root;
}

void QXSecureNoteViewController::viewDidLoad() {
    QLViewController::viewDidLoad();
    viewModel_->setDelegate(std::static_pointer_cast<QLVaultItemViewModelDelegate>(weakSelf_.lock()));
    desktop::useReadingModeStyle(*noteTextView_);
    copyButton_ = new desktop::QLTooltipButton(desktop::TooltipType::copy, std::make_shared<CopyForwarder>(weakSelf_),
                                               focusCircleView_);
    copyButton_->setObjectName("copyButton");
    copyButton_->texts = {localized("Copy"), localized("Copied")};
    copyButton_->dismissStyle = {desktop::TooltipDismissStyle::Kind::dismissWhenPressedAfterDelay, 0.7};
    focusCircleView_->layout()->addWidget(copyButton_);
    auto hover = focusCircleView_->hoverColors();
    hover.on = desktop::catalogueColor("QLTextfieldHoverColor").value_or(QColor("#EEEEEE"));
    focusCircleView_->setHoverColors(hover);
    focusCircleView_->setBorderWidth(0);
    focusCircleView_->setHoverAccessoryView(copyButton_);
    refresh();
    recalculatedHeight_ = secureNoteViewHeight(noteTextView_->intrinsicSize().height(), mainScreenHeight);
    resize(true);
}

void QXSecureNoteViewController::refresh() {
    if (!isViewLoaded()) return;
    const VaultItemPtr &note = viewModel_->vaultItem();
    titleLabel_->setText(note && note->metadata() ? QString::fromStdString(note->metadata()->name()) : QString());
    noteTextView_->setAccessibleName(titleLabel_->text());  // the note reads under its title
    const auto &content = viewModel_->noteItemContent();
    noteTextView_->setPlainText(content ? QString::fromStdString(content->notes().value_or("")) : QString());
}

void QXSecureNoteViewController::resize(bool animated) {
    auto *navigation = navigationController();
    if (!navigation) return;
    updateFrameHeight(recalculatedHeight_);
    if (navigation->isPresentationStalled())
        navigation->releaseStalledPresentation(false);
    else
        navigation->resizeToContent(animated);
}

void QXSecureNoteViewController::copyButtonTapped() {
    auto clipboard = clipboard_ ? clipboard_ : service<ClipboardService>();
    if (clipboard && noteTextView_) clipboard->copyToClipboard(noteTextView_->toPlainText().toStdString());
}

void QXSecureNoteViewController::tooltipClicked(desktop::TooltipType type) {
    if (type == desktop::TooltipType::copy) copyButtonTapped();
}

desktop::NavigationStyles QXSecureNoteViewController::navigatableViewControllerStyles() const {
    using S = desktop::NavigationStyles;
    return S{S::showsTopBar | S::showsNavigationBar | S::showsBottomBar};
}

std::optional<QColor> QXSecureNoteViewController::navigatableViewControllerNavigationBarBackgroundColor() const {
    return desktop::catalogueColor("QLBlackAndWhiteColor").value_or(QColor("#FFFFFF"));
}

void QXSecureNoteViewController::navigatableViewControllerAccessoryButtonPressed() {
    const VaultItemPtr &note = viewModel_->vaultItem();
    if (!note) return;
    auto urls = urls_ ? urls_ : service<desktop::UrlOpener>();
    if (urls) urls->open(editLink(note->uuid()));
}

}  // namespace hearthcore::screens
