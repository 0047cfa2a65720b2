#pragma once

#include <QStringList>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "await.h"
#include "browser/files_browser.h"
#include "fake_core_client.h"
#include "fake_platform.h"
#include "platform/file_opener.h"

namespace brimsel::testing {

// A browser over the fake core loaded with the drive of "browser_drive"
// (or an empty scenario), with offline favourites switched by the test and
// the favourites refreshes it asked for counted.
struct BrowserRig {
  FakeCore& fake;
  TestPlatform platform;
  bool offlineOn = false;
  int syncs = 0;

  explicit BrowserRig(FakeCore& core, const QString& scenario = QStringLiteral("browser_drive"))
      : fake(core) {
    fake.reset();
    if (!scenario.isEmpty()) fake.load(scenario);
  }

  FfiChannel channel() const {
    return FfiChannel(QStringLiteral("default"), platform.platform, FakeCore::libraryPath());
  }

  // The drive's owner, as the browser of an app state names it.
  QString owner =
      FilesBrowser::thumbOwnerOf("default", "https://drive.acme.example/", "anna@acme.example");

  std::unique_ptr<FilesBrowser> browser() {
    FilesBrowser::Services services{[this] { return offlineOn; }, [this] { ++syncs; },
                                    platform.temp(), [this] { return owner; }};
    return std::make_unique<FilesBrowser>(channel(), std::move(services));
  }

  // The requests of `command` as parsed maps, without "cmd" and "instance".
  std::vector<nlohmann::json> sent(const std::string& command) {
    std::vector<nlohmann::json> out;
    for (const std::string& text : fake.requests(command)) {
      nlohmann::json request = nlohmann::json::parse(text);
      request.erase("cmd");
      request.erase("instance");
      out.push_back(std::move(request));
    }
    return out;
  }

  // The commands sent since the last clear, in order (the channel's start
  // excluded).
  QStringList commands() {
    QStringList out;
    for (const std::string& text : fake.requests())
      out.append(QString::fromStdString(nlohmann::json::parse(text).value("cmd", "")));
    return out;
  }
};

// The ids of a list of node maps, in order.
inline QStringList idsOf(const std::vector<nlohmann::json>& nodes) {
  QStringList out;
  for (const nlohmann::json& node : nodes)
    out.append(QString::fromStdString(node.value("id", std::string("?"))));
  return out;
}

}  // namespace brimsel::testing

namespace brimsel::testing {

// A file opener that records what it was asked and answers as told.
class RecordingOpener : public FileOpener {
 public:
  QStringList opened;
  QStringList shared;
  std::optional<QString> refusal;

  Result<void> open(const QString& path) override {
    opened.append(path);
    if (refusal) return AppError::platform(*refusal);
    return {};
  }
  Result<void> share(const QString& path) override {
    shared.append(path);
    return {};
  }
};

}  // namespace brimsel::testing
