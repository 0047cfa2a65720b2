#pragma once

// A real exFAT file system mounted over a folder for the length of a test,
// as a phone's memory card is: an image made by mkfs.exfat (exfatprogs),
// mounted through a loop device by the kernel's exfat driver where there is
// one, else by exfat-fuse. Needs root; where it cannot be made, `reason`
// says why, for GTEST_SKIP.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/support/child_process.h"

namespace bm::test {

class ExfatMount {
 public:
  // Mounts a fresh `megabytes` MiB exFAT image over `folder` (which must
  // exist and be empty).
  explicit ExfatMount(std::filesystem::path folder, int megabytes = 32)
      : folder_(std::move(folder)) {
    if (::geteuid() != 0) {
      reason_ = "mounting an exFAT image needs root (loop device and mount)";
      return;
    }
    if (run_shell("command -v mkfs.exfat") != 0) {
      reason_ = "mkfs.exfat is missing (Debian package exfatprogs)";
      return;
    }
    std::string templ = (std::filesystem::temp_directory_path() / "bmexfat-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) {
      reason_ = "no temporary folder for the image";
      return;
    }
    image_dir_ = templ;
    const std::string image = (image_dir_ / "card.img").string();
    if (run_shell("truncate -s " + std::to_string(megabytes) + "M '" + image + "' && mkfs.exfat '" +
                  image + "'") != 0) {
      reason_ = "mkfs.exfat could not make the image";
      return;
    }
    // The kernel's driver first; `mount` says so at once where it lacks one.
    if (run_shell("mount -t exfat -o loop '" + image + "' '" + folder_.string() + "'") == 0) {
      mounted_ = true;
      return;
    }
    if (run_shell("command -v mount.exfat-fuse") != 0) {
      reason_ =
          "the kernel has no exfat driver and exfat-fuse is missing (Debian package "
          "exfat-fuse)";
      return;
    }
    // exfat-fuse (fuseblk) takes a block device, not a file.
    CommandOutput loop = command_output("losetup -f --show '" + image + "' 2>/dev/null");
    if (loop.status != 0 || loop.out.empty()) {
      reason_ = "no loop device for the image (losetup failed)";
      return;
    }
    loop_ = loop.out.substr(0, loop.out.find('\n'));
    if (run_shell("mount.exfat-fuse '" + loop_ + "' '" + folder_.string() + "'") != 0) {
      reason_ = "exfat-fuse could not mount the image (no /dev/fuse?)";
      return;
    }
    mounted_ = true;
    fuse_ = true;
  }

  ~ExfatMount() {
    if (mounted_) {
      // A FUSE daemon may still be answering the last calls: a few tries.
      for (int i = 0; i < 20 && run_shell("umount '" + folder_.string() + "'") != 0; ++i) {
        ::usleep(100'000);
      }
    }
    if (!loop_.empty()) (void)run_shell("losetup -d '" + loop_ + "'");
    if (!image_dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(image_dir_, ec);
    }
  }
  ExfatMount(const ExfatMount&) = delete;
  ExfatMount& operator=(const ExfatMount&) = delete;

  bool mounted() const { return mounted_; }
  // Why the card could not be mounted; empty when it is.
  const std::string& reason() const { return reason_; }
  // Through exfat-fuse rather than the kernel's driver.
  bool fuse() const { return fuse_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path image_dir_;
  std::string loop_;
  std::string reason_;
  bool mounted_ = false;
  bool fuse_ = false;
};

}  // namespace bm::test
