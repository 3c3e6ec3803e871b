/*
 * Keeps a list of rows in step with a published list by turning each new list into the smallest
 * kinds of row change a view understands: remove, insert, move and update. A list arriving on the
 * model's own thread is applied at once; one from another thread is copied and queued to it, so
 * the rows change on one thread. Each change to the stored rows sits between its begin and end
 * call, because attached views follow those notifications.
 */
#include "feedback-ui/KnownIssuesModel.hpp"

#include <QPointer>
#include <QThread>

#include <algorithm>
#include <map>
#include <string>

namespace TellkitUI {

using TellkitCore::KnownIssue;

KnownIssuesModel::KnownIssuesModel(WexFoundation::Publisher<std::vector<KnownIssue>> issues, QObject* parent)
    : QAbstractListModel(parent) {
    subscription_ = issues.sink([this, guard = QPointer<KnownIssuesModel>(this)](const std::vector<KnownIssue>& list) {
        if (QThread::currentThread() == thread()) {
            apply(list);
            return;
        }
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, list] {
                // The model may be destroyed while the call waits in the queue, so the guard is
                // checked again here.
                if (guard) guard->apply(list);
            },
            Qt::QueuedConnection);
    });
}

KnownIssuesModel::~KnownIssuesModel() { subscription_.cancel(); }

// A flat list: a valid parent is itself a row, and rows have no children.
int KnownIssuesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant KnownIssuesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const auto& issue = issues_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Role::issueID:
        return QString::fromStdString(issue.id);
    case Role::message:
    case Qt::DisplayRole:
        return QString::fromStdString(issue.message);
    default:
        return {};
    }
}

QHash<int, QByteArray> KnownIssuesModel::roleNames() const {
    return {{Role::issueID, "issueID"}, {Role::message, "message"}};
}

void KnownIssuesModel::apply(const std::vector<KnownIssue>& issues) {
    const int before = count();
    // Rows whose id the new list no longer holds (as often as it holds it) go first.
    std::map<std::string, int> wanted;
    // Counting ids, not just collecting them, handles duplicates. With A, B, A held and A, C
    // wanted, the first A uses up the count, B counts as zero, and the second A is left over, so
    // rows 1 and 2 go.
    for (const auto& issue : issues) ++wanted[issue.id];
    std::vector<int> removals;
    for (int row = 0; row < count(); ++row) {
        auto& remaining = wanted[issues_[static_cast<std::size_t>(row)].id];
        if (remaining > 0) --remaining;
        else removals.push_back(row);
    }
    // Runs from the last row back, so the row numbers still to be removed stay right.
    for (auto row = removals.rbegin(); row != removals.rend(); ++row) {
        beginRemoveRows({}, *row, *row);
        issues_.erase(issues_.begin() + *row);
        endRemoveRows();
    }
    // Then each position takes its issue: kept in place, moved up from further
    // down (the same row object), or inserted.
    for (std::size_t position = 0; position < issues.size(); ++position) {
        const auto& issue = issues[position];
        const auto begin = issues_.begin() + static_cast<std::ptrdiff_t>(position);
        // Rows before this position are already settled, so the search starts here and a repeated
        // id finds its own row.
        const auto found = std::find_if(begin, issues_.end(), [&](const KnownIssue& held) { return held.id == issue.id; });
        const int row = static_cast<int>(position);
        if (found == issues_.end()) {
            beginInsertRows({}, row, row);
            issues_.insert(begin, issue);
            endInsertRows();
            continue;
        }
        const int from = static_cast<int>(found - issues_.begin());
        if (from != row) {
            // The row can only move up, as the search began at this position. With A, B, C held
            // and C, A, B wanted, C moves from 2 to 0 and the other two are then in place.
            beginMoveRows({}, from, from, {}, row);
            // Taken out before the erase, which invalidates the iterator.
            KnownIssue moved = std::move(*found);
            issues_.erase(found);
            issues_.insert(issues_.begin() + row, std::move(moved));
            endMoveRows();
        }
        auto& held = issues_[position];
        if (held.message != issue.message) {
            held.message = issue.message;
            emit dataChanged(index(row), index(row), {Role::message});
        }
    }
    // Compared once at the end, so swapping one issue for another does not announce a new count.
    if (count() != before) emit countChanged();
}

} // namespace TellkitUI
