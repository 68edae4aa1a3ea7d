#include "Hearthcore/Screens/Common/Localized.h"

#include <QCoreApplication>

namespace hearthcore::screens {

QString localized(const QString &key) {
    return localizedWithComment(key, {});
}

QString localizedWithComment(const QString &key, const QString &comment) {
    const QByteArray utf8Key = key.toUtf8();
    const QByteArray utf8Comment = comment.toUtf8();
    return QCoreApplication::translate(kStringTableContext, utf8Key.constData(),
                                       comment.isEmpty() ? nullptr : utf8Comment.constData());
}

}  // namespace hearthcore::screens
