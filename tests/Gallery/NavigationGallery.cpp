// The popup window with a navigation stack: a list under its search bar and above its sync bar, a detail screen
// pushed over it with its title, back button and accessory button, the toast shown, and a list that held back its
// presentation until its rows were ready.
#include <QLabel>
#include <QVBoxLayout>

#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/Views/BaseViews.h"
#include "Hearthcore/Desktop/Windows/NavigationController.h"
#include "Hearthcore/Desktop/Windows/Windows.h"
#include "tests/Gallery/Gallery.h"

namespace hearthcore::gallery {
namespace {

using namespace desktop;

QLabel *label(const QString &text, QWidget *parent, int pointSize = 12) {
    auto *l = new QLabel(text, parent);
    QFont font = l->font();
    font.setPointSize(pointSize);
    l->setFont(font);
    return l;
}

// The demo's tints in the appearance of the drawing.
QColor tint(const char *light, const char *dark) {
    return colorFromHex(isDarkMode() ? dark : light);
}

// A bar: a coloured strip with one line of text.
class DemoBar final : public ViewController {
public:
    DemoBar(QString text, QColor colour, int height) : text_(std::move(text)), colour_(colour), height_(height) {}

protected:
    std::unique_ptr<QLView> loadView() override {
        auto view = std::make_unique<ColoredView>();
        view->setBackgroundColor(colour_);
        view->resize(320, height_);
        auto *layout = new QVBoxLayout(view.get());
        layout->setContentsMargins(12, 0, 12, 0);
        layout->addWidget(label(text_, view.get(), 11));
        return view;
    }

private:
    QString text_;
    QColor colour_;
    int height_;
};

// A screen of the stack: rows of text on the window's background, with the bars and buttons it asks for.
class DemoScreen final : public QLViewController {
public:
    DemoScreen(QString title, QStringList rows, int styles, std::optional<QString> accessory = {})
        : rows_(std::move(rows)), styles_(styles), accessory_(std::move(accessory)) {
        setTitle(std::move(title));
    }
    NavigationStyles navigatableViewControllerStyles() const override { return NavigationStyles(styles_); }
    std::optional<QString> navigatableViewControllerAccessoryButtonTitle() const override { return accessory_; }
    std::optional<QColor> navigatableViewControllerNavigationBarBackgroundColor() const override {
        return tint("#F4F6F8", "#26292C");
    }

protected:
    std::unique_ptr<QLView> loadView() override {
        auto view = std::make_unique<ColoredView>();
        view->setBackgroundColor(palette::qlBackgroundPrimaryColor());
        view->resize(320, 54 * static_cast<int>(rows_.size()));
        auto *layout = new QVBoxLayout(view.get());
        layout->setContentsMargins(16, 0, 16, 0);
        layout->setSpacing(0);
        for (const QString &row : rows_) {
            auto *l = label(row, view.get());
            l->setFixedHeight(54);
            layout->addWidget(l);
        }
        return view;
    }

private:
    QStringList rows_;
    int styles_;
    std::optional<QString> accessory_;
};

constexpr int kListStyles = NavigationStyles::showsTopBar | NavigationStyles::showsBottomBar;

// The popup: a transparent window whose content is the navigation controller.
struct Popup {
    std::shared_ptr<PopupWindow> window = std::make_shared<PopupWindow>(Qt::FramelessWindowHint);
    std::shared_ptr<NavigationController> navigation = std::make_shared<NavigationController>(320);

    Popup() {
        navigation->view();
        navigation->installBarViewController(
            std::make_shared<DemoBar>("Search the vault", tint("#E8EAF6", "#262A3D"), 44), NavigationBarType::top);
        navigation->installBarViewController(
            std::make_shared<DemoBar>("Synced a minute ago", tint("#ECEFF1", "#25292B"), 28),
            NavigationBarType::bottom);
        navigation->installBarViewController(
            std::make_shared<DemoBar>("A new version is ready", tint("#FFE0B2", "#4A3417"), 36),
            NavigationBarType::toast);
        window->setContentViewController(navigation);
    }
    std::shared_ptr<DemoScreen> list(int extraStyles = 0) const {
        return std::make_shared<DemoScreen>(
            "Logins", QStringList{"example.com", "mail.example.org", "shop.example.net"}, kListStyles | extraStyles);
    }
    GalleryShot shot() {
        auto owner = std::make_shared<Popup>(*this);
        return GalleryShot{window.get(), owner};
    }
};

GalleryShot listFirst(GalleryStage &stage) {
    Popup popup;
    popup.navigation->setRootViewController(popup.list());
    stage.time.settle();
    return popup.shot();
}

// The detail pushed over the list, `seconds` into the slide (once the popup has its size).
std::function<void(GalleryStage &, GalleryShot &)> pushDetail(double seconds) {
    return [seconds](GalleryStage &stage, GalleryShot &shot) {
        const auto &popup = *std::static_pointer_cast<Popup>(shot.owner);
        auto detail = std::make_shared<DemoScreen>("example.com", QStringList{"Username: ada", "Password: ••••••••"},
                                                   NavigationStyles::showsNavigationBar, QString("Edit"));
        popup.navigation->push(detail, true, NavigationAction::push);
        stage.time.advance(seconds);
    };
}

GalleryShot toastShown(GalleryStage &stage) {
    Popup popup;
    popup.navigation->setRootViewController(popup.list());
    stage.time.settle();
    popup.navigation->setToastVisible(true, true);
    stage.time.advance(0.5);
    return popup.shot();
}

GalleryShot heldBackReleased(GalleryStage &stage) {
    Popup popup;
    popup.navigation->setRootViewController(
        std::make_shared<DemoScreen>("Welcome", QStringList{"Choose a login to fill"}, 0));
    stage.time.settle();
    popup.navigation->push(popup.list(NavigationStyles::coordinatesTransition), true, NavigationAction::push);
    stage.time.advance(0.2);  // nothing moves until the list releases its presentation
    popup.navigation->releaseStalledPresentation(false);
    stage.time.advance(0.5);
    return popup.shot();
}

// The list's height: 44 + 3 × 54 + 28.
const GalleryRegistration navigation(
    "NavigationPopup", {
                           {"list", {320, 234}, listFirst, {}},
                           {"detail-sliding-in", {320, 234}, listFirst, pushDetail(0.15), {.inMotion = true}},
                           {"detail-pushed", {320, 234}, listFirst, pushDetail(0.5)},
                           {"toast", {320, 234}, toastShown, {}},
                           {"held-back-released", {320, 234}, heldBackReleased, {}},
                       });

}  // namespace
}  // namespace hearthcore::gallery
