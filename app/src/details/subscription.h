#pragma once

#include <qcoro/qcorotask.h>

#include <vector>

#include "browser/rows_model.h"
#include "details/side_page.h"

namespace brimsel {

// The text that names a delivery channel: e-mail, push and SMS by their id
// (any letter case), any other by its `label`, else its id.
QString channelLabel(const L* l, const Json& channel);

// The backend of the "follow changes" page: which events of the node are
// reported and through which channels. An event switched on while every
// channel is off switches the first channel on; the last channel cannot be
// switched off while an event is on; switching every event off unfollows
// and turns the channels off too.
class SubscriptionController : public SidePage {
  Q_OBJECT
  // "loading" or "list".
  Q_PROPERTY(QString body READ body NOTIFY changed)
  Q_PROPERTY(brimsel::RowsModel* events READ events CONSTANT)
  Q_PROPERTY(brimsel::RowsModel* channels READ channels CONSTANT)

 public:
  explicit SubscriptionController(QObject* parent = nullptr);

  QString body() const { return events_ ? QStringLiteral("list") : QStringLiteral("loading"); }
  RowsModel* events() const { return eventRows_; }
  RowsModel* channels() const { return channelRows_; }

  void load() override;
  // A switch of an event row (`channel` false) or a channel row.
  Q_INVOKABLE void setOn(bool channel, int row, bool on);

  QCoro::Task<> loadTask();
  QCoro::Task<> setTask(bool channel, int row, bool on);

 protected:
  void rebuild() override;

 private:
  std::optional<std::vector<Json>> events_;
  std::vector<Json> channels_;
  RowsModel* eventRows_;
  RowsModel* channelRows_;
};

}  // namespace brimsel
