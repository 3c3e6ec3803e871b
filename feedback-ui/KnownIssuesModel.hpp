#pragma once

// The form model's known issues as a Qt list model, for KnownIssuesView.
//
// GUARANTEES
// - Rows follow the published list at once, in its order, with roles
//   issueID and message (plain text, as the service sent it).
// - Rows are identified by the issue's id: when the list changes, rows whose
//   id stays are moved or updated in place (their delegates live on), the
//   others removed or inserted.
// - Lives on the main queue's thread (the Qt loop); lists announced on
//   another thread are applied there, in order.
//
//   auto* issues = new KnownIssuesModel(formModel->knownIssues(), view);
//   view->setInitialProperties({{"viewModel", QVariant::fromValue(issues)}});

#include "feedback-core/Config.hpp"

#include "WexFoundation/Concurrency/Subject.hpp"

#include "WexBase/Cancellable.hpp"

#include <QAbstractListModel>

#include <vector>

namespace TellkitUI {

class KnownIssuesModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { issueID = Qt::UserRole + 1, message };

    explicit KnownIssuesModel(WexFoundation::Publisher<std::vector<TellkitCore::KnownIssue>> issues,
                              QObject* parent = nullptr);
    ~KnownIssuesModel() override;

    int count() const { return static_cast<int>(issues_.size()); }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    void apply(const std::vector<TellkitCore::KnownIssue>& issues);

    std::vector<TellkitCore::KnownIssue> issues_;
    WexBase::Cancellable subscription_;
};

} // namespace TellkitUI
