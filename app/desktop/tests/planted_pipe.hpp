#pragma once
// A named pipe planted where a test expects the program not to wait on it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

// A pipe at `path` whose reader, if one ever blocks on it, is released after
// `seconds` by a writer that puts `text` in: code that waits on the pipe
// then fails its test instead of hanging it. `released_a_reader()` tells
// whether that happened; a reader released only then has waited on the pipe,
// however quickly or slowly the machine ran the rest.
class PlantedPipe {
 public:
  PlantedPipe(const std::filesystem::path& path, std::string text, int seconds = 3) : path_(path) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    writer_ = std::thread([this, text = std::move(text), seconds] {
      std::unique_lock lock(mutex_);
      if (done_.wait_for(lock, std::chrono::seconds(seconds), [&] { return finished_; })) return;
      // Opens only while a reader holds the pipe open.
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) return;
      released_ = true;
      (void)!::write(fd, text.data(), text.size());
      ::close(fd);
    });
  }
  bool released_a_reader() const { return released_; }
  ~PlantedPipe() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    writer_.join();
  }

 private:
  std::filesystem::path path_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::atomic<bool> released_{false};
  std::thread writer_;
};

