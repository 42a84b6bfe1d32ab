/*
 * Tests the encrypted key-value store behind the catalog and pending-sale channels, mostly by
 * sending read, write and clear calls through a test messenger and then examining the record
 * files. A record's file name is a digest of store name and key, and its content is sealed for
 * that same pair, so a file moved elsewhere no longer opens. A write goes to a temporary file that
 * then takes the record's place, which is why a failed write must leave the old value readable.
 * Checks run in a fixed order that decides which message the caller gets: on the channel the slot
 * comes first, then the method and the value, and inside the store the value size comes before
 * store name and key. Unreadable files are reported and kept, never deleted or overwritten by a
 * read.
 */
#include "host/windows_local_store.h"

#include <csignal>
#include <fstream>
#include <regex>
#include <set>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "app/core/channel.h"
#include "app/core/local_store.h"
#include "tests/support/await.h"
#include "tests/support/test_messenger.h"

namespace {

namespace fs = std::filesystem;
using embedding::Json;
using embedding::MethodReply;

constexpr const char* kCatalog = "com.tavrinoshop.mobile/catalog";
constexpr const char* kPending = "com.tavrinoshop.mobile/pending_sale";
// The French texts are compared in full, so changing the wording in the store breaks these tests.
constexpr const char* kInvalidFile = "Fichier local invalide. Les donnees ont ete conservees.";
constexpr const char* kWrongKey = "Cle de stockage local incorrecte.";

// Binary mode and the iterator pair keep every byte, including NULs, which the encrypted blobs may
// hold.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}
std::string repeat(const std::string& unit, size_t count) {
  std::string s;
  s.reserve(unit.size() * count);
  for (size_t i = 0; i < count; ++i) s += unit;
  return s;
}

class LocalStoreTest : public ::testing::Test {
 protected:
  test_support::TestMessenger m;

  // Sends the key under the slot name that the channel expects, so the same helper serves both
  // stores.
  MethodReply write(const std::string& key, const std::string& value, const char* channel = kCatalog) {
    return m.call(channel, "write", Json{{slot(channel), key}, {"value", value}});
  }
  MethodReply read(const std::string& key, const char* channel = kCatalog) {
    return m.call(channel, "read", Json{{slot(channel), key}});
  }
  MethodReply clear(const std::string& key, const char* channel = kCatalog) {
    return m.call(channel, "clear", Json{{slot(channel), key}});
  }
  // Builds a string so that the contents are compared and not the pointers. The catalog names its
  // record by "key", the other channel by "company"; the wrong name counts as a missing slot.
  static const char* slot(const char* channel) { return std::string(channel) == kCatalog ? "key" : "company"; }

  // Success without a result, as after write, clear or reading an absent record, is a JSON null.
  // The ASSERT leaves only this helper, so the calling test carries on after a failure.
  static void expectValue(const MethodReply& reply, const Json& value) {
    ASSERT_TRUE(reply.isValue()) << reply.message;
    EXPECT_EQ(reply.value, value);
  }
  static void expectError(const MethodReply& reply, const std::string& message) {
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.code, "storage");
    EXPECT_EQ(reply.message, message);
  }
  // Matches messages that end in a system error number without fixing the number. The characters (
  // ) . ; of the prefix are escaped first, then the suffix is added: "Lecture locale impossible"
  // accepts "Lecture locale impossible (Windows 21)" but not the bare text.
  static void expectSystemError(const MethodReply& reply, const std::string& prefix) {
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.code, "storage");
    EXPECT_TRUE(std::regex_match(reply.message, std::regex(std::regex_replace(prefix, std::regex(R"([().;])"), R"(\$&)") +
                                                           R"( \(Windows [0-9]+\))")))
        << reply.message;
  }
};

TEST_F(LocalStoreTest, ValuesReadBackExactlyAndAbsentRecordsReadAsNull) {
  expectValue(read("never.written"), nullptr);
  // Clearing a record that does not exist is a success, so callers need not check first.
  expectValue(clear("never.written"), nullptr);

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"desktop.appearance.v1", "{\"mode\":\"dark\"}"},
      {"accents", "Caisse fermée — reçu n° 12 ’"},
      {std::string("nul\0byte", 8), std::string("a\0b", 3)},
      // Separators in a key never reach the file system, only its digest does.
      {"../../outside", "x"},
      {"/etc/passwd", "y"},
      {"a\\b:c*?", "z"},
  };
  for (const auto& [key, value] : cases) {
    SCOPED_TRACE(key);
    expectValue(write(key, value), nullptr);
    expectValue(read(key), value);
  }
  // An empty value is a real record: the loop read it back as "", not null. Here it is
  // overwritten, then cleared, and only then does it read as null.
  expectValue(write("empty", "second"), nullptr);
  expectValue(read("empty"), "second");
  expectValue(clear("empty"), nullptr);
  expectValue(read("empty"), nullptr);

  // Every file is in the data folder, named by the digest, and no .tmp is left.
  fs::path root = m.dataFolder().parent_path().parent_path().parent_path();
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    if (entry.path() == m.keyFile()) continue;
    EXPECT_EQ(entry.path().parent_path(), m.dataFolder()) << entry.path();
    // Matching the whole name also rules out a leftover, since "<digest>.bin.tmp" does not fit the
    // pattern.
    EXPECT_TRUE(std::regex_match(entry.path().filename().string(), std::regex("[0-9a-f]{64}\\.bin")))
        << entry.path();
  }
}

// The expected name is written out rather than computed, so a change to the digest input is caught
// here. Such a change would make records already on disk impossible to find.
TEST_F(LocalStoreTest, RecordFileIsNamedByTheDigestOfStoreAndKey) {
  expectValue(write("desktop.start-check.v1", "ok"), nullptr);
  // sha256("catalog|desktop.start-check.v1")
  fs::path file = m.dataFolder() / "622291132af65f9842e32d8997c2e17e843dad2569a852a103ef0e7b88bf4000.bin";
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(readFile(file).find("ok"), std::string::npos) << "the value is stored encrypted";
}

TEST_F(LocalStoreTest, KeyLengthCountsUtf8Bytes) {
  struct Case {
    std::string name;
    std::string key;
    bool accepted;
  };
  // The limit of 4096 is inclusive and counts bytes. "é" takes two, so 2048 of them make 4096 and
  // pass, while 2049 make 4098 and fail even though that is far fewer than 4096 characters.
  const std::vector<Case> cases = {
      {"empty", "", false},
      {"4096 bytes", std::string(4096, 'k'), true},
      {"4097 bytes", std::string(4097, 'k'), false},
      {"2048 two-byte characters", repeat("é", 2048), true},
      {"2049 two-byte characters", repeat("é", 2049), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.accepted) {
      expectValue(write(c.key, "v"), nullptr);
      expectValue(read(c.key), "v");
      expectValue(clear(c.key), nullptr);
    } else {
      // The same key rule guards all three operations, so reading with a bad key is an error and
      // not an absent record.
      expectError(write(c.key, "v"), kWrongKey);
      expectError(read(c.key), kWrongKey);
      expectError(clear(c.key), kWrongKey);
    }
  }
}

TEST_F(LocalStoreTest, ValueLimitIsCheckedBeforeAnythingElse) {
  const std::string over(kLocalValueLimit + 1, 'v');
  const std::string message = "Donnees trop volumineuses pour le stockage local.";
  expectError(write("big", over), message);
  // The empty key is wrong as well, but the size message wins because that check comes first.
  expectError(write("", over), message);
  expectError(write("big", over, kPending), message);
  EXPECT_FALSE(fs::exists(m.dataFolder())) << "nothing touched, not even the folder";

  // A store without a folder refuses ordinary calls with the wrong-key text, so getting the size
  // message here proves the order below the channel layer too.
  WindowsLocalStore noFolder{fs::path()};
  EXPECT_EQ(noFolder.Write("catalog", "k", over).failure, message);
  EXPECT_EQ(noFolder.Write("nonsense", "", over).failure, message);

  // The limit itself is still allowed; only one byte more is refused.
  const std::string exact(kLocalValueLimit, 'v');
  expectValue(write("big", exact), nullptr);
  MethodReply back = read("big");
  ASSERT_TRUE(back.isValue());
  EXPECT_EQ(back.value.get_ref<const std::string&>().size(), kLocalValueLimit);
}

TEST_F(LocalStoreTest, UnreadableFilesFailAndStayOnDisk) {
  expectValue(write("source", "secret of source"), nullptr);
  expectValue(write("target", "secret of target"), nullptr);
  // Taken before any case runs, because later cases damage the record of "source" and the copies
  // must start from an intact blob.
  const std::string sourceBlob = readFile(m.recordFile("catalog", "source"));

  // Changes a single bit in the middle of the file and keeps its length, so only the content can
  // give the damage away.
  auto flipOneByte = [](const fs::path& file) {
    std::string bytes = readFile(file);
    bytes[bytes.size() / 2] ^= 0x01;
    writeFile(file, bytes);
  };
  auto sized = [](size_t size) {
    return [size](const fs::path& f) {
      // The file has to exist before it can be resized; growing it fills the rest with zero bytes.
      writeFile(f, "x");
      fs::resize_file(f, size);
    };
  };
  struct Case {
    std::string name;
    std::string key;
    const char* channel;
    std::function<void(const fs::path&)> damage;
    // Files that are empty or over the size limit are rejected before decryption with a fixed
    // text. Everything else, even three bytes, goes to decryption and fails there with a system
    // error number.
    bool decryptFailure;  // else the invalid-file text
  };
  const std::vector<Case> cases = {
      {"empty file", "empty", kCatalog, [](const fs::path& f) { writeFile(f, ""); }, false},
      {"one byte over the file limit", "huge", kCatalog, sized(kLocalFileLimit + 1), false},
      {"at the file limit, not a blob", "limit", kCatalog, sized(kLocalFileLimit), true},
      {"copied under another key", "target", kCatalog, [&](const fs::path& f) { writeFile(f, sourceBlob); }, true},
      {"copied to the other store", "source", kPending, [&](const fs::path& f) { writeFile(f, sourceBlob); }, true},
      {"one byte changed", "source", kCatalog, flipOneByte, true},
      {"shorter than nonce and tag", "short", kCatalog, [](const fs::path& f) { writeFile(f, "abc"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Record files are named from the short store name, not from the channel name used for the
    // call, so the channel is mapped here.
    const fs::path file = m.recordFile(c.channel == kCatalog ? "catalog" : "pending_sale", c.key);
    c.damage(file);
    const auto size = fs::file_size(file);
    // Content is compared only for small files; for the two very large ones the unchanged size has
    // to do.
    const std::string before = size < 1024 ? readFile(file) : std::string();
    MethodReply reply = read(c.key, c.channel);
    if (c.decryptFailure) {
      expectSystemError(reply, "Dechiffrement local impossible; fichier conserve");
    } else {
      expectError(reply, kInvalidFile);
    }
    // A failed read must leave the file exactly as found, so the data could still be recovered.
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), size);
    if (size < 1024) {
      EXPECT_EQ(readFile(file), before);
    }
  }
}

TEST_F(LocalStoreTest, FailedTemporaryWriteKeepsTheOldValueAndNoTemporaryFile) {
  expectValue(write("draft", "old value"), nullptr);
  const fs::path temp = fs::path(m.recordFile("catalog", "draft").string() + ".tmp");

  // A file size limit makes the write of the temporary file itself fail, which
  // works as root too.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, the write
  // fails with an error code that the store can report.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered, so it can be raised again without privileges. The old record
  // was written before this; the new 4096-byte value cannot fit in 128 bytes.
  small.rlim_cur = 128;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  MethodReply reply = write("draft", std::string(4096, 'n'));
  // The limit applies to the whole process, so it is lifted before anything else writes a file.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  // 27 is EFBIG on Linux: the number in the message is an errno value in spite of the word before
  // it.
  expectError(reply, "Enregistrement local impossible; ancienne version conservee (Windows 27)");
  EXPECT_FALSE(fs::exists(temp));
  expectValue(read("draft"), "old value");

  // A left-over temporary file is truncated and reused by the next write,
  // and its mode does not pass to the record.
  writeFile(temp, std::string(100000, 'g'));
  // The stale file is both longer and more open than the new record, so leftover bytes or an
  // inherited 0644 mode would be noticed below.
  fs::permissions(temp, fs::perms(0644));
  expectValue(write("draft", "new value"), nullptr);
  EXPECT_FALSE(fs::exists(temp));
  expectValue(read("draft"), "new value");
  EXPECT_EQ(fs::status(m.recordFile("catalog", "draft")).permissions() & fs::perms::all, fs::perms(0600));
}

TEST_F(LocalStoreTest, FolderInTheRecordsPlaceFailsEveryOperationAndIsLeftAlone) {
  const fs::path record = m.recordFile("catalog", "blocked");
  // The inner folder makes the directory non-empty, so neither a rename over it nor a plain
  // removal can succeed.
  fs::create_directories(record / "inside");
  const fs::path temp = fs::path(record.string() + ".tmp");

  // Here the temporary file is written without trouble and the failure comes at the last step,
  // hence a different message from that of a failed temporary write. The temporary file must be
  // cleaned up in this case too.
  expectSystemError(write("blocked", "value"), "Validation locale impossible; ancienne version conservee");
  EXPECT_FALSE(fs::exists(temp));
  expectSystemError(read("blocked"), "Lecture locale impossible");
  expectSystemError(clear("blocked"), "Suppression locale impossible");
  EXPECT_TRUE(fs::is_directory(record / "inside"));
}

TEST_F(LocalStoreTest, DataFolderProblems) {
  // Removed while running: the next call makes it again.
  expectValue(write("a", "1"), nullptr);
  // The folder is not assumed to last after the first call: a read finds no record and gives null,
  // and a write creates the folder again.
  fs::remove_all(m.dataFolder());
  expectValue(read("a"), nullptr);
  expectValue(write("a", "2"), nullptr);
  expectValue(read("a"), "2");

  // A file where the folder should be.
  fs::remove_all(m.dataFolder());
  writeFile(m.dataFolder(), "not a folder");
  // 20 is ENOTDIR on Linux. A file in the folder's place is an error even for a read, which must
  // not pass it off as an absent record.
  expectError(write("a", "3"), "Dossier local inaccessible (20)");
  expectError(read("a"), "Dossier local inaccessible (20)");
  fs::remove(m.dataFolder());

  // No known folder, or a store name the host does not keep.
  WindowsLocalStore noFolder{fs::path()};
  // An empty folder path and an unknown store name share the wrong-key message, so the text alone
  // does not tell the causes apart.
  EXPECT_EQ(noFolder.Read("catalog", "a").failure, kWrongKey);
  EXPECT_EQ(noFolder.Write("catalog", "a", "v").failure, kWrongKey);
  EXPECT_EQ(noFolder.Clear("pending_sale", "a").failure, kWrongKey);
  WindowsLocalStore store{m.dataFolder()};
  // Store names compare exactly: "Catalog" is not "catalog".
  EXPECT_EQ(store.Write("Catalog", "a", "v").failure, kWrongKey);
  EXPECT_EQ(store.Read("other", "a").failure, kWrongKey);
}

TEST_F(LocalStoreTest, SlotIsCheckedBeforeTheMethod) {
  struct Case {
    const char* channel;
    Json arguments;
  };
  // The slot must be a string under the channel's own name. Arguments that are no object, a
  // missing slot, a number, a null, an array and the other channel's slot name all count as
  // missing.
  const std::vector<Case> cases = {
      {kCatalog, nullptr},
      {kCatalog, Json::array({"key", "a"})},
      {kCatalog, Json::object()},
      {kCatalog, Json{{"key", 5}}},
      {kCatalog, Json{{"key", nullptr}, {"value", "v"}}},
      {kCatalog, Json{{"company", "a"}, {"value", "v"}}},
      {kPending, Json{{"key", "a"}, {"value", "v"}}},
      {kPending, Json{{"company", Json::array()}}},
  };
  for (const auto& c : cases) {
    // Unknown methods are included on purpose: with a bad slot, even "list" gives the slot error
    // and not notImplemented.
    for (const char* method : {"read", "write", "clear", "list", ""}) {
      SCOPED_TRACE(std::string(c.channel) + " " + method + " " + c.arguments.dump());
      expectError(m.call(c.channel, method, c.arguments), "Cle locale manquante.");
    }
  }
  // With the slot, an unknown method (names compare exactly) is not implemented.
  for (const char* method : {"list", "Read", "WRITE", "delete"})
    EXPECT_TRUE(m.call(kCatalog, method, Json{{"key", "a"}}).isNotImplemented()) << method;

  for (const Json& arguments : {Json{{"key", "a"}}, Json{{"key", "a"}, {"value", 12}}, Json{{"key", "a"}, {"value", nullptr}}})
    expectError(m.call(kCatalog, "write", arguments), "Valeur locale manquante.");
  // The refused writes left nothing behind, not even an empty record.
  expectValue(read("a"), nullptr);
}

TEST_F(LocalStoreTest, SameKeyOnBothChannelsIsTwoRecords) {
  // The store name is part of the digest input, so "catalog|42" and "pending_sale|42" give
  // different files and equal keys cannot collide.
  expectValue(write("42", "catalog value", kCatalog), nullptr);
  expectValue(write("42", "pending value", kPending), nullptr);
  const fs::path catalogFile = m.recordFile("catalog", "42");
  const fs::path pendingFile = m.recordFile("pending_sale", "42");
  ASSERT_NE(catalogFile, pendingFile);
  ASSERT_TRUE(fs::exists(catalogFile));
  ASSERT_TRUE(fs::exists(pendingFile));
  EXPECT_NE(readFile(catalogFile), readFile(pendingFile));

  // Clearing one record must not reach its namesake in the other store.
  expectValue(clear("42", kPending), nullptr);
  EXPECT_FALSE(fs::exists(pendingFile));
  expectValue(read("42", kPending), nullptr);
  expectValue(read("42", kCatalog), "catalog value");
}

// Keys never reach the file system: whatever they hold, every file the store
// makes is a digest name directly inside the data folder.
TEST_F(LocalStoreTest, KeysThatLookLikePathsStayInsideTheDataFolder) {
  // The test's own temporary root holds the data folder (data/TavrinoShop/Desktop/v1).
  const fs::path root = m.dataFolder().parent_path().parent_path().parent_path().parent_path();
  // Walks the whole temporary root rather than the data folder alone, otherwise a file that
  // escaped through a key such as "../../escape" would go unseen.
  auto filesUnder = [&root] {
    std::set<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
      if (entry.is_regular_file()) files.insert(entry.path());
    return files;
  };
  // Snapshot of what the test setup itself put there, so that only files made by the writes below
  // are judged.
  const std::set<fs::path> before = filesUnder();
  const std::vector<std::string> keys = {"../../escape", "/etc/passwd", "..", "a/b\\c", std::string("nul\0byte", 8),
                                         "C:\\Windows\\x", "~/x", "%2e%2e/x"};
  for (const std::string& key : keys) {
    expectValue(write(key, "v:" + key), nullptr);
    expectValue(read(key), "v:" + key);
  }
  const std::regex digestName("[0-9a-f]{64}\\.bin");
  int added = 0;
  for (const fs::path& file : filesUnder()) {
    if (before.count(file)) continue;
    // The per-user key, made at the first write, lives outside the data folder.
    if (file.parent_path().parent_path() == root / "config") continue;
    ++added;
    // The lock file may have a name that is no digest, but it still has to be in the data folder.
    // A file anywhere else fails at the check inside.
    if (file.filename() == "desktop.lock" || file.parent_path() != m.dataFolder()) {
      EXPECT_EQ(file.parent_path(), m.dataFolder()) << file;
      continue;
    }
    EXPECT_TRUE(std::regex_match(file.filename().string(), digestName)) << file;
  }
  // At least one file per key: two keys sharing a file would lower the count, while a lock file
  // may raise it.
  EXPECT_GE(added, static_cast<int>(keys.size()));
}

// Goes through the application's own client instead of raw channel calls, which shows that both
// sides agree on channel names, slots and null for absent. Without a store argument the client
// does not use the pending-sale store, as the nullopt below shows.
TEST_F(LocalStoreTest, ApplicationCallsReachTheStoreThroughTheTestMessenger) {
  test_support::await(local_store::write("desktop.login.remembered-email.v1", "caisse@exemple.ht"));
  EXPECT_EQ(test_support::await(local_store::read("desktop.login.remembered-email.v1")), "caisse@exemple.ht");
  EXPECT_EQ(test_support::await(local_store::read("desktop.login.remembered-email.v1", local_store::Store::PendingSale)),
            std::nullopt);
  try {
    test_support::await(local_store::write("", "v"));
    // Reached only if the refusal did not surface as an exception; an error reply has to become a
    // ChannelError with its code and message intact.
    FAIL() << "an empty key is refused";
  } catch (const ChannelError& error) {
    EXPECT_EQ(error.code, "storage");
    EXPECT_EQ(error.message, kWrongKey);
  }
}

}  // namespace
