// The atomic writer under faults: a full file system, a read-only mount, a directory in
// the file's place, SIGKILL in the middle of a write, symbolic links and bind mounts.

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "support/checks.h"
#include "core/appliance_files.h"
#include "core/files.h"
#include "core/paths.h"
#include "support/sandbox.h"
#include "shell/commands/set_network.h"

namespace korvane {
namespace {

using korvane::testing::messageOf;

namespace fs = std::filesystem;

// The inode tells a replaced file from one that was left alone or rewritten in place: a rename
// brings in another inode, a rewrite keeps it.
struct Meta {
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  ino_t inode = 0;
};

// stat follows links, so for a link the values are those of the file it leads to. Any failure
// gives nullopt, a missing file as well as a dangling link.
std::optional<Meta> metaOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // The mask cuts off the file type and keeps the permission bits with set-id and sticky.
  return Meta{st.st_mode & 07777, st.st_uid, st.st_gid, st.st_ino};
}

// The iterator leaves out "." and "..", but hidden names are included, which matters because the
// writer's temporary files begin with a dot.
std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// Text of a few kilobytes, different per seed, so a torn or mixed file shows.
std::string bigText(char seed, std::size_t bytes) {
  std::string text;
  // Only whole lines are added, so the text may run a little past the wanted size: bigText('o',
  // 6000) stops after 118 lines with 6026 bytes.
  for (std::size_t line = 0; text.size() < bytes; ++line) {
    text += std::string(1, seed) + " line " + std::to_string(line) + " " + std::string(40, seed) + "\n";
  }
  return text;
}

// A mount on `dir` for as long as the object lives.
class ScopedMount {
 public:
  static ScopedMount Tmpfs(const std::string& dir, const std::string& options) {
    fs::create_directories(dir);
    // An EXPECT, because an ASSERT cannot stand in a function that returns a value. After a failed
    // mount the object is still handed out, and its destructor will report a failure too.
    EXPECT_EQ(::mount("writer-test", dir.c_str(), "tmpfs", 0, options.c_str()), 0) << std::strerror(errno);
    return ScopedMount(dir);
  }
  // `what` (a file or a directory) bound onto `where`, read-only if asked.
  static ScopedMount Bind(const std::string& what, const std::string& where, bool readOnly) {
    EXPECT_EQ(::mount(what.c_str(), where.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    // The kernel ignores the read-only flag on the call that makes a bind mount, so a second call
    // has to remount it with that flag.
    if (readOnly) {
      EXPECT_EQ(::mount(nullptr, where.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
          << std::strerror(errno);
    }
    return ScopedMount(where);
  }
  // The path moves over and leaves an empty string behind, so of the two objects only the new one
  // unmounts. The fault test needs this to put a mount into its optional.
  ScopedMount(ScopedMount&& other) noexcept : dir_(std::exchange(other.dir_, "")) {}
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;
  ~ScopedMount() {
    if (!dir_.empty()) {
      // MNT_DETACH takes the mount out of the tree at once, even if something still holds a file
      // on it open.
      EXPECT_EQ(::umount2(dir_.c_str(), MNT_DETACH), 0) << dir_ << ": " << std::strerror(errno);
    }
  }

 private:
  // Private, so that an object can only come from Tmpfs or Bind, after the mount call was made.
  explicit ScopedMount(std::string dir) : dir_(std::move(dir)) {}
  std::string dir_;
};

// Fills the file system that holds `dir` until not one block is left.
void fillUp(const std::string& dir) {
  const std::string filler = dir + "/zz-filler";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string block(4096, 'f');
  // Goes on after a short write as well, and stops at the first call that writes nothing or fails
  // with no space left.
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  ::close(fd);
}

// ---- Faults against every kind of fixed file --------------------------------------

struct FixedFile {
  std::string name;
  paths::FixedFile fixed;
  // Takes no arguments, so the test can treat all files alike. The values bound in below are valid
  // ones, which leaves the fault as the reason for an error.
  std::function<Status()> write;  // the writer the programs call for this file
};

const KeepalivedConfig kKeepalived{"BACKUP", "eth0", 100, "10.99.0.2", "10.99.0.3", "pw", "10.99.0.100", "24"};

std::vector<FixedFile> fixedFiles() {
  return {
      {"hosts", paths::kHosts, [] { return WriteHostsForSetup("new-name"); }},
      {"hostname", paths::kHostname, [] { return WriteHostnameFile("new-name"); }},
      {"netplan", paths::kDnsNetplan, [] { return commands::applyNetplanDNS("eth0", "9.9.9.9", ""); }},
      {"keepalived.conf", paths::kKeepalivedConf, [] { return WriteKeepalivedConf(kKeepalived); }},
      {"role file", paths::kRoleFile, [] { return WriteRoleFile("backup", "10.99.0.2", "10.99.0.3"); }},
  };
}

enum class Fault { kFull, kReadOnly, kDirectory };

struct FaultCase {
  std::string name;
  Fault fault;
  std::string wantError;  // %s: the file's path
};

// Replaces the first "%s" only. The format has to contain one: without it find gives npos, and
// replace throws out_of_range.
std::string withPath(const std::string& format, std::string_view path) {
  std::string text = format;
  text.replace(text.find("%s"), 2, path);
  return text;
}

TEST(WriterFaults, EveryFixedFileStaysAsItWasAndTheWriteFails) {
  // The messages also show how far the writer came: on the full file system it could still open a
  // file and failed at the write, in the other two cases the open itself was refused.
  const FaultCase faults[] = {
      {"full file system", Fault::kFull, "write %s: No space left on device"},
      {"read-only mount", Fault::kReadOnly, "open %s: Read-only file system"},
      {"directory in the file's place", Fault::kDirectory, "open %s: Is a directory"},
  };
  for (const FixedFile& file : fixedFiles()) {
    for (const FaultCase& fault : faults) {
      SCOPED_TRACE(file.name + ", " + fault.name);
      const std::string path(file.fixed.path);
      const std::string dir = fs::path(path).parent_path();
      const std::string old = bigText('o', 6000);
      // Kept so that the real file can be put back at the end of the round; for a file that was
      // not there it stays empty.
      const auto original = ReadFile(path);
      fs::create_directories(dir);
      fs::remove_all(path);

      std::optional<ScopedMount> mount;
      // Mounted before the old file is written, so that file lies on the small file system and the
      // real directory is only covered up.
      if (fault.fault == Fault::kFull) mount.emplace(ScopedMount::Tmpfs(dir, "size=64k,mode=0755"));
      if (fault.fault == Fault::kDirectory) {
        fs::create_directory(path);
        ASSERT_FALSE(WriteFile(path + "/inside", old, 0644));
      } else {
        // 0640 is a mode chosen for this test, so finding it again afterwards shows that nothing
        // set it anew.
        ASSERT_FALSE(WriteFile(path, old, 0640));
      }
      // Only now, with the old file in place, since it could not have been written to a full file
      // system.
      if (fault.fault == Fault::kFull) fillUp(dir);
      // The directory is bound onto itself, so its content stays visible and only writing is
      // blocked. It comes after the old file was written for the same reason as the filler.
      if (fault.fault == Fault::kReadOnly) mount.emplace(ScopedMount::Bind(dir, dir, true));
      // Taken once the fault is set up, so the filler file is part of the expected names.
      const std::set<std::string> before = namesIn(dir);
      const auto metaBefore = metaOf(path);

      EXPECT_EQ(messageOf(file.write()), withPath(fault.wantError, path));

      EXPECT_EQ(namesIn(dir), before);  // no temporary file left
      if (fault.fault == Fault::kDirectory) {
        EXPECT_TRUE(fs::is_directory(path));
        EXPECT_EQ(ReadFile(path + "/inside"), old);
      } else {
        EXPECT_EQ(ReadFile(path), old);
        const auto metaAfter = metaOf(path);
        ASSERT_TRUE(metaBefore && metaAfter);
        // The same inode means the old file itself is still there, not a copy with equal content.
        EXPECT_EQ(metaAfter->inode, metaBefore->inode);
        EXPECT_EQ(metaAfter->mode, 0640u);
      }
      // Has to come before the removal: on the read-only mount removing would fail, and on the
      // tmpfs it would miss the real directory underneath.
      mount.reset();
      fs::remove_all(path);
      // The next fault and the next file start from the system as it was. A file that did not
      // exist before stays absent.
      if (original) {
        ASSERT_FALSE(WriteFile(path, *original, file.fixed.mode));
      }
    }
  }
}

// ---- Kills in the middle of a write -----------------------------------------------

// A kill leaves at most the one temporary file that was being written, at a random
// name beside the target and never the target's own.
TEST(WriterUnderKill, TheFileIsAlwaysTheOldOrTheNewContent) {
  const std::string dir = "/tmp/writer-kill";
  const ScopedMount mount = ScopedMount::Tmpfs(dir, "size=16m,mode=0755");
  const std::string target = dir + "/keepalived.conf";
  // The two texts differ in both letter and length, so a mixture, a cut-off text or a leftover
  // tail equals neither of them.
  const std::string first = bigText('a', 300 * 1024);
  const std::string second = bigText('b', 200 * 1024);
  ASSERT_FALSE(WriteFile(target, first, 0600));

  const unsigned seed = std::random_device{}();
  // With the seed from a failed run the delays can be drawn again, though the scheduling of the
  // two processes will still differ.
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // Up to four milliseconds, so the kill can fall before the first write, inside one or between
  // two.
  std::uniform_int_distribution<int> delayUs(0, 4000);
  int sawFirst = 0;
  int sawSecond = 0;
  int strays = 0;
  for (int round = 0; round < 300; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child begins with the second text and alternates without end. It never leaves this
      // loop, so it cannot run on into the test code it inherited through fork.
      for (bool flip = false;; flip = !flip) (void)WriteFile(target, flip ? first : second, 0600);
    }
    ::usleep(static_cast<useconds_t>(delayUs(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    // Waiting makes sure the child is gone before the directory is read; until then a rename could
    // still change what is found there.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Only a child ended by a signal counts. One that exited by itself would mean the round tested
    // no kill.
    ASSERT_TRUE(WIFSIGNALED(status));

    const auto content = ReadFile(target);
    // A missing file reads as nullopt and equals neither text, so the name must exist at every
    // kill as well.
    ASSERT_TRUE(content == first || content == second)
        << "round " << round << ": " << (content ? content->size() : 0) << " bytes";
    (content == first ? sawFirst : sawSecond)++;

    std::set<std::string> others = namesIn(dir);
    others.erase("keepalived.conf");
    ASSERT_LE(others.size(), 1u) << "round " << round;
    for (const std::string& name : others) {
      EXPECT_TRUE(name.starts_with(".keepalived.conf.tmp-")) << name;
      // The prefix is followed by exactly 16 characters, the random part of the name.
      EXPECT_EQ(name.size(), std::string(".keepalived.conf.tmp-").size() + 16) << name;
      // Without this the strays of earlier rounds would add up and break the limit of one per
      // round.
      fs::remove(dir + "/" + name);
      ++strays;
    }
  }
  // Both contents came up, so the kills fell in many places of the loop.
  EXPECT_GT(sawFirst, 0);
  EXPECT_GT(sawSecond, 0);
  std::printf("kills: 300, old/new content: %d/%d, stray temporary files removed: %d\n", sawFirst, sawSecond, strays);
}

// ---- Links, modes, owners, bind mounts ---------------------------------------------

class WriterTest : public ::testing::Test {
 protected:
  // Called by the framework and again inside the link test for each case, so that no link or file
  // of the case before remains. The umask is fixed because some expected modes depend on it.
  void SetUp() override {
    ::umask(022);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  const std::string dir_ = "/tmp/writer-test";
};

TEST_F(WriterTest, ALinkStaysAndItsTargetIsReplaced) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> links;  // link name -> what it points to
    std::string target;                                      // the file that gets the content
    bool targetExists;
  };
  // A relative link is resolved from the directory it lies in, here the test directory. The chain
  // goes hosts, middle, sub/real, and only the last of these may change. For the dangling link the
  // missing target is created.
  const Case cases[] = {
      {"absolute", {{"hosts", "/tmp/writer-test/real"}}, "real", true},
      {"relative", {{"hosts", "real"}}, "real", true},
      {"into a subdirectory", {{"hosts", "sub/real"}}, "sub/real", true},
      {"a chain of two", {{"hosts", "middle"}, {"middle", "sub/real"}}, "sub/real", true},
      {"dangling", {{"hosts", "sub/missing"}}, "sub/missing", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fs::create_directories(path("sub"));
    if (c.targetExists) {
      ASSERT_FALSE(WriteFile(path(c.target), "old\n", 0600));
      // 0640 differs from the 0644 asked for below, so the result shows which of the two was used.
      ASSERT_EQ(::chmod(path(c.target).c_str(), 0640), 0);
    }
    for (const auto& [link, to] : c.links) ASSERT_EQ(::symlink(to.c_str(), path(link).c_str()), 0);

    ASSERT_EQ(messageOf(WriteFile(path("hosts"), "new\n", 0644)), "<none>");

    for (const auto& [link, to] : c.links) {
      EXPECT_TRUE(fs::is_symlink(path(link))) << link;
      EXPECT_EQ(fs::read_symlink(path(link)), to) << link;
    }
    EXPECT_EQ(ReadFile(path(c.target)), "new\n");
    // An existing target keeps its 0640; a newly created one gets 0644, which the umask 022 leaves
    // as it is.
    EXPECT_EQ(metaOf(path(c.target))->mode, c.targetExists ? 0640u : 0644u);
    // Nothing else beside the links and the target.
    std::set<std::string> want{"sub", c.target};
    for (const auto& [link, to] : c.links) want.insert(link);
    std::set<std::string> found;
    for (const auto& name : namesIn(dir_)) found.insert(name);
    // The subdirectory is searched as well, because a temporary file may have been left beside the
    // target instead of beside the link.
    for (const auto& name : namesIn(path("sub"))) found.insert("sub/" + name);
    EXPECT_EQ(found, want);
  }
}

TEST_F(WriterTest, AReplacedFileKeepsModeAndOwnerAndReadersKeepTheOldOne) {
  const std::string p = path("role");
  ASSERT_FALSE(WriteFile(p, "old content\n", 0600));
  // Neither 0604 nor the owner below matches what the writer is asked for or runs as, so they can
  // only have been carried over from the old file.
  ASSERT_EQ(::chmod(p.c_str(), 0604), 0);
  ASSERT_EQ(::chown(p.c_str(), 1234, 4321), 0);
  // The descriptor stays tied to the old inode, whatever file takes the name later.
  const int reader = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);

  ASSERT_FALSE(WriteFile(p, "new\n", 0600));

  const auto meta = metaOf(p);
  EXPECT_EQ(meta->mode, 0604u);
  EXPECT_EQ(meta->uid, 1234u);
  EXPECT_EQ(meta->gid, 4321u);
  EXPECT_EQ(ReadFile(p), "new\n");
  char buf[64] = {};
  // "old content" and its line feed make 12 bytes. The buffer starts out zeroed, so what was read
  // is also a terminated string.
  EXPECT_EQ(::read(reader, buf, sizeof buf), 12);
  EXPECT_EQ(std::string(buf), "old content\n");  // a new file took the name, the old one was never touched
  ::close(reader);
  EXPECT_EQ(namesIn(dir_), std::set<std::string>{"role"});
}

TEST_F(WriterTest, ExactModeAndOwnerWhateverWasThere) {
  struct Case {
    std::string name;
    std::optional<Meta> old;  // mode and owner of an older file, or none
    mode_t umask;
    mode_t mode;
    std::optional<FileOwner> owner;
    Meta want;
  };
  // Unlike WriteFile, the exact writer takes nothing from the older file. Without an owner
  // argument the file goes to root, who runs the test, even if it belonged to 1234 before. Under
  // umask 077 a plain creation would turn 0644 into 0600, but here 0644 is wanted.
  const Case cases[] = {
      {"looser file tightened", Meta{0644, 0, 0, 0}, 022, 0600, std::nullopt, {0600, 0, 0, 0}},
      {"other owner taken back", Meta{0666, 1234, 4321, 0}, 022, 0600, std::nullopt, {0600, 0, 0, 0}},
      {"owner given", Meta{0600, 0, 0, 0}, 022, 0640, FileOwner{1234, 4321}, {0640, 1234, 4321, 0}},
      {"missing file, umask ignored", std::nullopt, 077, 0644, std::nullopt, {0644, 0, 0, 0}},
      {"missing file with owner", std::nullopt, 022, 0600, FileOwner{65534, 65534}, {0600, 65534, 65534, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = path("exact");
    // Gives the cases without an older file a truly missing one, and keeps a former owner from
    // showing through.
    fs::remove(p);
    if (c.old) {
      ASSERT_FALSE(WriteFile(p, "old\n", 0600));
      ASSERT_EQ(::chown(p.c_str(), c.old->uid, c.old->gid), 0);
      ASSERT_EQ(::chmod(p.c_str(), c.old->mode), 0);
    }
    // The mask is changed only around the call, so it has no effect on how the older file was
    // prepared.
    const mode_t previous = ::umask(c.umask);
    const Status err = WriteFileExact(p, "new\n", c.mode, c.owner);
    ::umask(previous);
    ASSERT_EQ(messageOf(err), "<none>");
    EXPECT_EQ(ReadFile(p), "new\n");
    const auto meta = metaOf(p);
    EXPECT_EQ(meta->mode, c.want.mode);
    EXPECT_EQ(meta->uid, c.want.uid);
    EXPECT_EQ(meta->gid, c.want.gid);
  }
}

TEST(ApplianceWriters, KeepalivedConfIsPrivateEvenOverALooserFile) {
  fs::create_directories(paths::kKeepalivedDir.path);
  ASSERT_FALSE(WriteFile(paths::kKeepalivedConf.path, "old\n", 0644));
  // The mode passed to WriteFile counts only for a new file. If one was already there it kept its
  // own, so chmod makes sure of the looser start.
  ASSERT_EQ(::chmod(paths::kKeepalivedConf.path.data(), 0644), 0);
  ASSERT_FALSE(WriteKeepalivedConf(kKeepalived));
  EXPECT_EQ(ReadFile(paths::kKeepalivedConf.path), FormatKeepalivedConf(kKeepalived));
  EXPECT_EQ(metaOf(std::string(paths::kKeepalivedConf.path))->mode, 0600u);
}

// A single file mounted over the path cannot be renamed over: it is rewritten in place.
TEST_F(WriterTest, ABindMountedFileIsRewrittenInPlace) {
  struct Case {
    std::string name;
    std::string old;
    std::string next;
  };
  // The shorter text matters for a rewrite in place: if the file were not cut to its new length,
  // the end of the 9000 bytes would remain behind it.
  const Case cases[] = {
      {"longer", "127.0.0.1 localhost\n", bigText('n', 9000)},
      {"shorter", bigText('o', 9000), "127.0.1.1\tshort\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = path("source-hosts");
    ASSERT_FALSE(WriteFile(source, c.old, 0644));
    // A bind mount needs an existing file to be mounted on.
    if (!FileExists("/etc/hosts")) {
      ASSERT_FALSE(WriteFile(paths::kHosts, "127.0.0.1\tlocalhost\n"));
    }
    const std::string before = ReadFile("/etc/hosts").value_or("");
    const std::set<std::string> etc = namesIn("/etc");
    {
      // The inner block ends the mount, so the checks after it see the source and the real hosts
      // file separately.
      const ScopedMount bind = ScopedMount::Bind(source, "/etc/hosts", false);
      // The kernel refuses a rename onto a mount point, so the writer has to notice that and fall
      // back to writing into the mounted file.
      EXPECT_EQ(messageOf(WriteFile(paths::kHosts, c.next)), "<none>");
      EXPECT_EQ(ReadFile("/etc/hosts"), c.next);
      EXPECT_EQ(namesIn("/etc"), etc);  // the temporary file went again
    }
    EXPECT_EQ(ReadFile(source), c.next);  // the mounted file itself got the content
    EXPECT_EQ(metaOf(source)->mode, 0644u);
    // The file under the mount was only covered and has to come back unchanged.
    EXPECT_EQ(ReadFile("/etc/hosts"), before);
  }
}

}  // namespace
}  // namespace korvane
