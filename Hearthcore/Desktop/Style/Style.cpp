#include "Hearthcore/Desktop/Style/Style.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <cstdio>

namespace hearthcore::desktop {

StylePropType::~StylePropType() = default;
StyleType::~StyleType() = default;

std::shared_ptr<const StyleType> registered(std::shared_ptr<const StyleType> style, const std::string &name) {
    Stylor::shared().addStyle(style, name);
    return style;
}

void unregisterStyle(const std::string &name) {
    Stylor::shared().removeStyle(name);
}

namespace {

struct StyleRecord {
    std::vector<std::string> names;
    Styles styles;
    bool allowsThemeChange = false;
};

// The records by widget, dropped when their widget is destroyed. Main thread only.
QHash<const QObject *, StyleRecord> &records() {
    static QHash<const QObject *, StyleRecord> all;
    return all;
}

const StyleRecord *recordOf(const QObject &widget) {
    const auto &all = records();
    const auto it = all.constFind(&widget);
    return it == all.constEnd() ? nullptr : &*it;
}

StyleRecord &recordFor(QWidget &widget) {
    auto &all = records();
    auto it = all.find(&widget);
    if (it == all.end()) {
        QObject::connect(&widget, &QObject::destroyed,
                         [key = static_cast<const QObject *>(&widget)] { records().remove(key); });
        it = all.insert(&widget, StyleRecord{});
    }
    return *it;
}

class StyleLayoutHook final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) {
            if (const StyleRecord *record = recordOf(*watched); record && !record->styles.empty()) {
                // Copied: a style may change the widget's record while it applies.
                const Styles attached = record->styles;
                auto *widget = static_cast<QWidget *>(watched);
                for (const auto &style : attached) style->apply(*widget);
            }
        }
        return false;
    }
};

bool hookInstalled = false;

}  // namespace

void installStyleLayoutHook() {
    if (hookInstalled) return;
    auto *application = QCoreApplication::instance();
    if (!application) return;
    hookInstalled = true;
    application->installEventFilter(new StyleLayoutHook(application));
}

// --- the registry

Stylor &Stylor::shared() {
    static Stylor registry;
    return registry;
}

Stylor::Stylor() {
    installStyleLayoutHook();
}

bool Stylor::setCurrent(const std::string &themeName) {
    const auto it = themes_.find(themeName);
    if (it == themes_.end()) return false;
    const std::shared_ptr<Theme> theme = it->second;  // kept, should a style replace it
    const Styles styles = theme->styles;
    for (const auto &style : styles) {
        for (QWidget *component : getComponents()) style->apply(*component);
    }
    return true;
}

void Stylor::addStyle(std::shared_ptr<const StyleType> style, const std::string &name) {
    styles_[name] = std::move(style);
}

std::shared_ptr<const StyleType> Stylor::style(const std::string &name) const {
    const auto it = styles_.find(name);
    return it == styles_.end() ? nullptr : it->second;
}

void Stylor::removeStyle(const std::string &name) {
    styles_.erase(name);
}

void Stylor::addTheme(std::shared_ptr<Theme> theme, const std::string &name) {
    themes_[name] = std::move(theme);
}

std::shared_ptr<Theme> Stylor::theme(const std::string &name) const {
    const auto it = themes_.find(name);
    return it == themes_.end() ? nullptr : it->second;
}

void Stylor::removeTheme(const std::string &name) {
    themes_.erase(name);
}

void Stylor::addComponent(QObject *component) {
    components_.emplace_back(component);
}

std::vector<QWidget *> Stylor::getComponents() {
    pruneComponents();
    std::vector<QWidget *> live;
    for (const auto &entry : components_) {
        if (entry && entry->isWidgetType()) live.push_back(static_cast<QWidget *>(entry.data()));
    }
    return live;
}

void Stylor::pruneComponents() {
    std::erase_if(components_, [](const QPointer<QObject> &entry) { return entry.isNull(); });
}

// --- themes

std::shared_ptr<Theme> Theme::Builder::build() {
    auto theme = std::shared_ptr<Theme>(new Theme);
    for (auto &style : make_(*this)) theme->styles.push_back(std::move(style));
    return theme;
}

std::shared_ptr<Theme> Theme::registered(const std::string &themeName) {
    name = themeName;
    Stylor::shared().addTheme(shared_from_this(), themeName);
    return shared_from_this();
}

std::shared_ptr<Theme> Theme::unregistered(const std::string &themeName) {
    Stylor::shared().removeTheme(themeName);
    return shared_from_this();
}

bool Theme::setCurrent() {
    if (!name) {
        std::fputs("Please register the theme first.\n", stdout);
        std::fflush(stdout);
        return false;
    }
    return Stylor::shared().setCurrent(*name);
}

// --- the styles of a widget

std::vector<std::string> styleNames(const QWidget &widget) {
    const StyleRecord *record = recordOf(widget);
    return record ? record->names : std::vector<std::string>{};
}

void setStyleNames(QWidget &widget, std::vector<std::string> names) {
    recordFor(widget).names = std::move(names);
    const std::vector<std::string> stored = recordFor(widget).names;
    for (const auto &name : stored) {
        if (auto style = Stylor::shared().style(name)) style->apply(widget);
    }
}

std::optional<std::string> styleName(const QWidget &widget) {
    const std::vector<std::string> names = styleNames(widget);
    if (names.empty()) return std::nullopt;
    std::string joined;
    for (std::size_t i = 0; i < names.size(); ++i) joined += (i ? " " : "") + names[i];
    return joined;
}

void setStyleName(QWidget &widget, const std::optional<std::string> &name) {
    std::vector<std::string> names;
    if (name) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t space = name->find(' ', start);
            names.push_back(name->substr(start, space == std::string::npos ? std::string::npos : space - start));
            if (space == std::string::npos) break;
            start = space + 1;
        }
    }
    setStyleNames(widget, std::move(names));
}

Styles styles(const QWidget &widget) {
    const StyleRecord *record = recordOf(widget);
    return record ? record->styles : Styles{};
}

void setStyles(QWidget &widget, Styles styles) {
    installStyleLayoutHook();
    recordFor(widget).styles = std::move(styles);
    QCoreApplication::postEvent(&widget, new QEvent(QEvent::LayoutRequest));
}

bool allowsThemeChange(const QWidget &widget) {
    const StyleRecord *record = recordOf(widget);
    return record && record->allowsThemeChange;
}

void setAllowsThemeChange(QWidget &widget, bool allows) {
    if (!allowsThemeChange(widget) && allows) Stylor::shared().addComponent(&widget);
    recordFor(widget).allowsThemeChange = allows;
}

void updateStyle(QWidget &widget) {
    for (const auto &style : styles(widget)) style->apply(widget);
}

void registerForThemes(QWidget &widget) {
    Stylor::shared().addComponent(&widget);
}

}  // namespace hearthcore::desktop
