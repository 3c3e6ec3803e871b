/*
 * Walks the object tree depth first, through QObject children and visual child items alike, and
 * adds a failure for each object with a markup-capable text format, going on after each one.
 */
#include "testing/ui/PlainTextCheck.hpp"

#include <QObject>
#include <QQuickItem>
#include <QVariant>

#include <gtest/gtest.h>

#include <set>

namespace WexTesting {

namespace {

// Qt::PlainText and Text.PlainText are both 0.
constexpr int plainTextFormat = 0;

void check(QObject* object, std::set<QObject*>& seen) {
    // An item is often both a QObject child and a visual child of its parent; the set keeps it
    // from being reported twice.
    if (object == nullptr || !seen.insert(object).second) return;
    const QVariant format = object->property("textFormat");
    // Objects without the property give an invalid variant and are passed over.
    if (format.isValid() && format.toInt() != plainTextFormat) {
        ADD_FAILURE() << "text item " << object->metaObject()->className() << " \""
                      << object->objectName().toStdString() << "\" is not plain text (textFormat "
                      << format.toInt() << "): it would render markup";
    }
    for (QObject* child : object->children()) check(child, seen);
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        for (QQuickItem* child : item->childItems()) check(child, seen);
    }
}

} // namespace

void expectPlainTextOnly(QObject* root) {
    std::set<QObject*> seen;
    check(root, seen);
}

} // namespace WexTesting
