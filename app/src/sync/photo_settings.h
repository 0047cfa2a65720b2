#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "base/clock.h"

namespace brimsel {

// What photo_upload.json keeps for one instance.
struct PhotoSettings {
  bool enabled = false;
  bool wifiOnly = true;
  bool videos = false;
  std::optional<QString> folderId;
  std::optional<QString> folderTitle;
  std::optional<TimePoint> since;
  std::optional<TimePoint> startedAt;
  QStringList sent;  // in the order the ids were added; only grows
  qint64 uploadedTotal = 0;
  std::optional<TimePoint> lastRun;
};

// Reads the file's text into `into`, key by key in the file's fixed order:
// `enabled` is on only for true, `wifi_only` off only for false, times that do
// not parse are none (`started_at` then takes `since`), `sent` is merged. A key
// of the wrong type ends the reading there, keeping what was read before it;
// a text that is not an object changes nothing.
void readPhotoSettings(const QByteArray& text, PhotoSettings& into);

// The compact text of the file: all ten keys in their fixed order, times as
// UTC ISO 8601.
QByteArray writePhotoSettings(const PhotoSettings& settings);

}  // namespace brimsel
