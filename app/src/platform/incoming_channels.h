#pragma once

#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

namespace brimsel {

// The handlers of the method channels that the platform calls into the app
// (the share channel "ru.hesparo.brimsel/share"), one per channel name for
// the process. A native side delivers a call with `dispatch`; a channel
// without a handler has no answer. UI thread only.
class IncomingChannels {
 public:
  using Handler = std::function<QVariant(const QString& method, const QVariant& arguments)>;

  // Replaces the handler of `channel` (none removes it).
  static void setHandler(const QString& channel, Handler handler);
  static bool hasHandler(const QString& channel);
  // The handler's answer; none when the channel has no handler.
  static std::optional<QVariant> dispatch(const QString& channel, const QString& method,
                                          const QVariant& arguments = {});
};

}  // namespace brimsel
