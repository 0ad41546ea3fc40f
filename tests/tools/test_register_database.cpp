#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "GMojRege.h"
#include "RegisterDatabase.h"
#include "RegistryStore.h"
#include "ShownTexts.h"
#include "TextCodec.h"
#include "common/RegistryTestSupport.h"
#include "db/DatabaseTestSupport.h"

namespace fs = std::filesystem;
using regdb::RegisterError;
using regdb::Registration;

namespace {

constexpr const char* kPackage = "Software\\Tavi\\Project\\Package";

struct CommandResult {
    int status = -1;
    std::string out;
    std::string err;
};

CommandResult RunCommand(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    CommandResult r;
    r.status = regdb::RunRegisterCommand(args, out, err);
    r.out = out.str();
    r.err = err.str();
    shown::Note(r.out);
    shown::Note(r.err);
    return r;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Section(const std::string& subKey, const std::string& path, const std::string& user,
                    const std::string& eol) {
    return "[HKEY_CURRENT_USER\\Software\\Tavi\\Project\\Package\\" + subKey + "]" + eol +
           "\"DataBaseName\"=\"" + path + "\"" + eol + "\"DataBaseMode\"=\"0\"" + eol +
           "\"UserName\"=\"" + user + "\"" + eol;
}

// What the windows read from the store: every subkey with its three values.
std::string WhatTheWindowsSee() {
    std::vector<std::string> names;
    GMojRege::EnumRegistrySubKeys(GMojRege::HKEY_CURRENT_USER, kPackage, names);
    std::string seen;
    for (const std::string& name : names) {
        seen += name + ":";
        for (const char* value : {"DataBaseName", "DataBaseMode", "UserName"}) {
            std::string text = "-";
            GMojRege::GetRegistryString(GMojRege::HKEY_CURRENT_USER,
                                        std::string(kPackage) + "\\" + name, value, text);
            seen += " " + text;
        }
        seen += "\n";
    }
    return seen;
}

std::vector<std::uint8_t> WithEntry(std::string_view store, const Registration& entry) {
    bool replaced = false;
    return regdb::StoreWithEntry(Bytes(store), entry, replaced);
}

std::string AsText(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

class ScopedUnset {
  public:
    explicit ScopedUnset(const char* name) : name_(name) {
        if (const char* old = getenv(name))
            old_ = old;
        unsetenv(name);
    }
    ~ScopedUnset() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
    }
    ScopedUnset(const ScopedUnset&) = delete;
    ScopedUnset& operator=(const ScopedUnset&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

// ---- The command from an empty home to a store the windows read ----------

TEST(RegisterCommand, EmptyHomeGetsTheFolderAndANewStoreTheWindowsRead) {
    TempFolder home("velkan-home");
    TempFolder data;
    const std::string db = NewDatabase(data, "本社.db");
    const ScopedEnv homeEnv("HOME", home.path().string());
    const ScopedUnset noXdg("XDG_CONFIG_HOME");

    const CommandResult r = RunCommand({db, "本社"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const fs::path store = home.path() / ".config" / "Tavi" / "HKEY_CURRENT_USER.reg";
    EXPECT_NE(r.out.find(store.string()), std::string::npos) << r.out;

    EXPECT_EQ(ReadText(store), "Windows Registry Editor Version 5.00\r\n\r\n" +
                                   Section("Septictank", db, "本社", "\r\n"));
    struct stat st {};
    ASSERT_EQ(::stat(store.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(home.names(), std::vector<std::string>{".config"});
    EXPECT_EQ(fs::path(store).parent_path().filename(), "Tavi");
    EXPECT_EQ(WhatTheWindowsSee(), "Septictank: " + db + " 0 本社\n");
}

TEST(RegisterCommand, SecondRegistrationAddsASubkeyAndAThirdReplacesTheFirst) {
    TempRegistry registry;
    TempFolder data;
    const std::string honsha = NewDatabase(data, "honsha.db");
    const std::string shiten = NewDatabase(data, "shiten.db");
    ASSERT_EQ(RunCommand({honsha, "本社"}).status, 0);
    const CommandResult second = RunCommand({"file://" + shiten, "支店", "Septictank_Branch"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("登録しました"), std::string::npos) << second.out;
    const CommandResult third = RunCommand({shiten, "本社（移転後）"});
    ASSERT_EQ(third.status, 0) << third.err;
    EXPECT_NE(third.out.find("置き換えました"), std::string::npos) << third.out;

    EXPECT_EQ(WhatTheWindowsSee(), "Septictank: " + shiten + " 0 本社（移転後）\n" +
                                       "Septictank_Branch: " + shiten + " 0 支店\n");
    EXPECT_EQ(ReadText(registry.storePath()),
              "Windows Registry Editor Version 5.00\r\n\r\n" +
                  Section("Septictank", shiten, "本社（移転後）", "\r\n") + "\r\n" +
                  Section("Septictank_Branch", shiten, "支店", "\r\n"));
}

// ---- An existing store: every other byte kept ------------------------------

TEST(StoreWithEntry, AppendsAfterTheOtherEntriesKeepingThemByteForByte) {
    // LF line ends, a comment, a value spread over lines, no final line end.
    const std::string store =
        "Windows Registry Editor Version 5.00\n"
        "; exported on the old workstation\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Tavi\\Project\\Package\\Septictank_Branch]\n"
        "\"DataBaseName\"=\"C:\\\\Tavi\\\\shiten.mdb\"\n"
        "\"DataBaseMode\"=dword:00000001\n"
        "\"Blob\"=hex:01,02,\\\n"
        "  03,04\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Other]\n"
        "@=\"x\"";
    const Registration entry{"/srv/a \"b\"\\c.db", "本社", "Septictank"};
    EXPECT_EQ(AsText(WithEntry(store, entry)),
              store + "\n\n" + Section("Septictank", "/srv/a \\\"b\\\"\\\\c.db", "本社", "\n"));
}

TEST(StoreWithEntry, ReplacesEverySectionOfTheSubkeyAndNothingElse) {
    const std::string head =
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER\\Software\\Tavi\\Project\\Package\\ASeptictank]\r\n"
        "\"DataBaseName\"=\"/a.db\"\r\n"
        "\r\n";
    const std::string middle =
        "\r\n"
        "[HKEY_CURRENT_USER\\Software\\Tavi\\Project\\Package\\Septictank\\Child]\r\n"
        "\"Kept\"=\"yes\"\r\n"
        "\r\n";
    const std::string tail =
        "[HKEY_CURRENT_USER\\Software\\Tavi\\Project\\Package\\ZSeptictank]\r\n"
        "\"UserName\"=\"z\"\r\n";
    const std::string store =
        head +
        "[HKEY_CURRENT_USER\\Software\\Tavi\\Project\\Package\\Septictank]\r\n"
        "\"DataBaseName\"=\"/old.db\"\r\n"
        "; a note about the old entry\r\n"
        "\"Extra\"=hex:00,\\\r\n"
        "  01\r\n" +
        middle +
        // The same key again, spelt in other case: its values would win on reading.
        "[hkey_current_user\\software\\tavi\\project\\package\\SEPTICTANK]\r\n"
        "\"UserName\"=\"stale\"\r\n"
        "\r\n" +
        tail;
    bool replaced = false;
    const Registration entry{"/new.db", "新", "Septictank"};
    const auto out = regdb::StoreWithEntry(Bytes(store), entry, replaced);
    EXPECT_TRUE(replaced);
    EXPECT_EQ(AsText(out),
              head + Section("Septictank", "/new.db", "新", "\r\n") + middle + "\r\n" + tail);
}

// The same edit in every encoding the readers accept: the result is the
// expected text in the store's own encoding.
TEST(StoreWithEntry, KeepsTheEncodingOfTheStore) {
    using Encoder = std::function<std::vector<std::uint8_t>(const std::string&)>;
    const auto utf16le = [](const std::string& text) {
        std::vector<std::uint8_t> bytes{0xFF, 0xFE};
        const auto units = textcodec::Utf8ToUtf16Le(text);
        bytes.insert(bytes.end(), units.begin(), units.end());
        return bytes;
    };
    const struct {
        const char* name;
        std::string header;
        Encoder encode;
    } cases[] = {
        {"UTF-8 with BOM", "Windows Registry Editor Version 5.00",
         [](const std::string& text) { return Bytes("\xEF\xBB\xBF" + text); }},
        {"UTF-16LE (regedit)", "Windows Registry Editor Version 5.00", utf16le},
        {"UTF-16BE", "Windows Registry Editor Version 5.00",
         [&](const std::string& text) {
             auto bytes = utf16le(text);
             for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
                 std::swap(bytes[i], bytes[i + 1]);
             return bytes;
         }},
        {"CP932 (REGEDIT4)", "REGEDIT4",
         [](const std::string& text) {
             const std::string ansi = textcodec::Utf8ToCp932(text);
             return std::vector<std::uint8_t>(ansi.begin(), ansi.end());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string other =
            "[HKEY_CURRENT_USER\\Software\\Tavi\\Project\\Package\\"
            "Septictank_Branch]\r\n\"UserName\"=\"支店\"\r\n";
        const std::string before = c.header + "\r\n\r\n" + other;
        const Registration entry{"/データ/本社.db", "本社", "Septictank"};
        bool replaced = true;
        const auto out = regdb::StoreWithEntry(c.encode(before), entry, replaced);
        EXPECT_FALSE(replaced);
        EXPECT_EQ(out, c.encode(before + "\r\n" +
                                Section("Septictank", "/データ/本社.db", "本社", "\r\n")));

        // A store holding nothing but its byte order mark becomes a store
        // the windows read.
        const auto made = regdb::StoreWithEntry(c.encode(""), entry, replaced);
        const GMojRege::RegistryStore store = GMojRege::RegistryStore::Parse(made);
        const GMojRege::RegistryKey* key =
            store.FindKey(std::string(regdb::kPackageKey) + "\\Septictank");
        ASSERT_NE(key, nullptr) << made.size();
        EXPECT_EQ(GMojRege::ValueText(*GMojRege::RegistryStore::FindValue(*key, "UserName")),
                  "本社");
    }
}

TEST(RegisterCommand, Utf16StoreStaysUtf16AndTheWindowsReadBothEntries) {
    TempRegistry registry;
    TempFolder data;
    const std::string db = NewDatabase(data);
    const std::string before =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Tavi\\Project\\Package\\Septictank_Branch]\r\n"
        "\"DataBaseName\"=\"/srv/shiten.db\"\r\n\"DataBaseMode\"=\"0\"\r\n"
        "\"UserName\"=\"支店\"\r\n\r\n";
    std::vector<std::uint8_t> bytes{0xFF, 0xFE};
    const auto units = textcodec::Utf8ToUtf16Le(before);
    bytes.insert(bytes.end(), units.begin(), units.end());
    registry.writeBytes(bytes);

    const CommandResult r = RunCommand({db, "本社"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string after = ReadText(registry.storePath());
    ASSERT_GT(after.size(), bytes.size());
    EXPECT_EQ(after.substr(0, bytes.size()), AsText(bytes));  // every old byte, in place
    EXPECT_EQ(textcodec::Utf16LeToUtf8(Bytes(after.substr(2))),
              before + Section("Septictank", db, "本社", "\r\n"));
    EXPECT_EQ(WhatTheWindowsSee(),
              "Septictank: " + db + " 0 本社\nSeptictank_Branch: /srv/shiten.db 0 支店\n");
}

// ---- Refusals ----------------------------------------------------------------

TEST(RegisterCommand, RefusesWhatIsNotASepticTankDatabaseAndLeavesTheStoreAlone) {
    TempRegistry registry;
    TempFolder data;
    WriteBytes(data.file("notes.txt"), "SQLite? no, a memo\n");
    WriteBytes(data.file("jet.mdb"), std::string("\0\1\0\0Standard Jet DB\0", 20));
    fs::create_directory(data.file("folder.db"));
    const struct {
        std::string path;
        const char* message;
    } cases[] = {
        {data.file("notes.txt"), "SQLite のデータベースファイルではありません: "},
        {data.file("missing.db"), "データベースファイルが見つかりません: "},
        {data.file("jet.mdb"), "Access（Jet）形式のデータベースファイルは開けません。"},
        {data.file("folder.db"), "データベースファイルではなくフォルダです: "},
        {data.file("empty.db"),
         "浄化槽システムのデータベースではありません（コントロールマスタ "
         "の表がありません）: "},
    };
    WriteBytes(data.file("empty.db"), "");
    const std::string store = "Windows Registry Editor Version 5.00\r\n\r\n; kept\r\n";
    registry.write(store);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const CommandResult r = RunCommand({c.path, "本社"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.path), std::string::npos) << r.err;
        EXPECT_EQ(ReadText(registry.storePath()), store);
    }
    // Nothing left beside the store either.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(registry.storePath().parent_path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"HKEY_CURRENT_USER.reg"});
}

TEST(RegisterCommand, RefusesEntriesTheWindowsCouldNotUse) {
    TempRegistry registry;
    TempFolder data;
    const std::string db = NewDatabase(data);
    // "/" + 126 bytes of Shift_JIS: one byte over what the windows read.
    const std::string longName =
        std::string(64, 'x') + "/" + std::string(30, 'y') + "/" + "浄化槽浄化槽浄化槽浄化槽浄化.db";
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{db, "本社", "Branch"}, 1, "には Septictank を含めてください"},
        {{db, "本社", "septictank"}, 1, "には Septictank を含めてください"},
        {{db, "本社", "Septictank\\Sub"}, 1, "サブキー名に \\ や制御文字は使えません"},
        {{db, "本社\n2"}, 1, "利用者名に改行などの制御文字は使えません"},
        {{db, "本社😀"}, 1, "利用者名「本社😀」に Shift_JIS で表せない文字があります"},
        {{"/" + longName, "本社"}, 1, "データベースのパスが長すぎます（Shift_JIS で 128 バイト）"},
        {{"file://server/share/a.db", "本社"}, 1, "ほかのコンピューター（server）"},
        {{"file:///a.db?mode=ro", "本社"}, 1, "URI の ? や # 以降は使えません"},
        {{db}, 2, "使い方: velkan-register-database"},
        {{db, "a", "Septictank", "extra"}, 2, "使い方: velkan-register-database"},
        {{"--force", db, "a"}, 2, "オプション --force はありません"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const CommandResult r = RunCommand(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(registry.storePath()));
    }
    EXPECT_EQ(RunCommand({"--help"}).status, 0);

    // The longest path the windows read whole passes.
    EXPECT_NO_THROW(regdb::CheckRegistration({longName, "本社", "Septictank"}));
}

TEST(RegisterCommand, RefusesToRewriteAFileThatIsNotARegistryExport) {
    TempRegistry registry;
    TempFolder data;
    const std::string db = NewDatabase(data);
    registry.write("DataBaseName=/srv/a.db\n");
    const CommandResult r = RunCommand({db, "本社"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("レジストリの書き出し形式ではないため、変更しません"), std::string::npos)
        << r.err;
    EXPECT_EQ(ReadText(registry.storePath()), "DataBaseName=/srv/a.db\n");

    // An export with more keys than any store holds says so.
    std::string crowded = "Windows Registry Editor Version 5.00\r\n\r\n";
    for (std::size_t k = 0; k <= GMojRege::RegistryStore::kMaxKeys; ++k)
        crowded += "[HKEY_CURRENT_USER\\K" + std::to_string(k) + "]\r\n";
    registry.write(crowded);
    const CommandResult full = RunCommand({db, "本社"});
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("キーが多すぎる"), std::string::npos) << full.err;
    EXPECT_EQ(ReadText(registry.storePath()), crowded);
}

// ---- Paths from the command line -------------------------------------------

TEST(DatabasePathFromArgument, KnownAnswers) {
    const struct {
        const char* argument;
        const char* path;
    } cases[] = {
        {"/srv/a.db", "/srv/a.db"},
        {"a.db", "/home/u/a.db"},
        {"../x/./a.db", "/home/x/a.db"},
        {"file:///srv/a%20b.db", "/srv/a b.db"},
        {"file://localhost/srv/a.db", "/srv/a.db"},
        {"file:/srv/a.db", "/srv/a.db"},
        {"file:///%E6%B5%84%E5%8C%96%E6%A7%BD.db", "/浄化槽.db"},
        {"file:///srv/100%25.db", "/srv/100%.db"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(regdb::DatabasePathFromArgument(c.argument, "/home/u"), c.path) << c.argument;
    for (const char* bad : {"", "file:a.db", "file://", "file:///a%2", "file:///a%zz.db",
                            "file:///a%00.db", "file:///a.db#top"}) {
        EXPECT_THROW(regdb::DatabasePathFromArgument(bad, "/home/u"), RegisterError) << bad;
    }
}

// ---- Atomic write ------------------------------------------------------------

TEST(WriteFileAtomically, ReplacesTheFileKeepingItsModeAndRefusesALink) {
    TempFolder dir;
    const std::string real = dir.file("real.reg");
    WriteBytes(real, "old");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    regdb::WriteFileAtomically(real, Bytes("new"));
    EXPECT_EQ(ReadText(real), "new");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A link is never followed: neither the file it names nor folders at
    // its target are written.
    fs::create_symlink("real.reg", dir.file("link.reg"));
    fs::create_directory(dir.file("elsewhere"));
    fs::create_directory_symlink(dir.file("elsewhere"), dir.file("Tavi"));
    for (const std::string& path :
         {dir.file("link.reg"), dir.file("Tavi") + "/HKEY_CURRENT_USER.reg"}) {
        SCOPED_TRACE(path);
        try {
            regdb::WriteFileAtomically(path, Bytes("planted"));
            FAIL() << "wrote through a link";
        } catch (const RegisterError& e) {
            EXPECT_NE(std::string(e.what()).find("がシンボリックリンクのため、変更しません"),
                      std::string::npos)
                << e.what();
        }
    }
    EXPECT_EQ(ReadText(real), "new");
    EXPECT_TRUE(fs::is_empty(dir.file("elsewhere")));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"Tavi", "elsewhere", "link.reg",
                                                     "real.reg"}));  // no leftovers
}

TEST(RegisterCommand, RefusesALinkedStoreOrStoreFolder) {
    TempRegistry registry;
    TempFolder data;
    TempFolder elsewhere;
    const std::string db = NewDatabase(data);
    const fs::path store = registry.storePath();
    const fs::path folder = store.parent_path();
    const std::string target = "Windows Registry Editor Version 5.00\r\n\r\n; not the store\r\n";
    WriteBytes(elsewhere.file("target.reg"), target);

    // The store a link to another file.
    fs::create_directories(folder);
    fs::create_symlink(elsewhere.file("target.reg"), store);
    CommandResult r = RunCommand({db, "本社"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("保存ファイル " + store.string() + " がシンボリックリンクのため"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadText(elsewhere.file("target.reg")), target);
    EXPECT_TRUE(fs::is_symlink(store));

    // The store's folder a link to another folder: nothing made there.
    fs::remove(store);
    fs::remove(folder);
    fs::create_directory_symlink(elsewhere.path(), folder);
    r = RunCommand({db, "本社"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("保存フォルダ " + folder.string() + " がシンボリックリンクのため"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(elsewhere.names(), std::vector<std::string>{"target.reg"});
}

TEST(RegisterCommand, RefusesAServerNameWithAPasswordAndShowsNoneOfIt) {
    TempRegistry registry;
    const std::string secret = "S3cr-et9";
    shown::Forbid(secret);
    shown::Forbid("S3cr%2Det9");
    const char* const names[] = {
        "postgresql://velkan:S3cr-et9@db.example/septictank",
        "postgresql://velkan:S3cr%2Det9@db.example/septictank",
        "  postgres://db.example/septictank?user=velkan&password=S3cr-et9",
        "postgresql://db.example/septictank?pass%77ord=S3cr-et9",
        "postgresql://db.example/septictank?sslpassword=S3cr-et9",
        "host=db.example dbname=septictank password='S3cr-et9'",
        "host=db.example dbname=septictank sslpassword=S3cr-et9",
        // Characters the windows cannot read besides: still no password shown.
        "postgresql://velkan:S3cr-et9@db.example/浄化槽😀",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const CommandResult r = RunCommand({name, "本社"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("パスワードがあるため、登録しません"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("~/.pgpass"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("db.example"), std::string::npos) << r.err;
        EXPECT_EQ((r.out + r.err).find("S3cr"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(registry.storePath()));
    }
    // A server name is registered without the blanks around it.
    EXPECT_EQ(regdb::DatabasePathFromArgument("  postgresql://velkan@db.example/septictank \t",
                                              "/home/u"),
              "postgresql://velkan@db.example/septictank");
}

TEST(WriteFileAtomically, FailsClearlyWhenTheFolderCannotBeMade) {
    TempFolder dir;
    WriteBytes(dir.file("Tavi"), "a file where the folder should be");
    try {
        regdb::WriteFileAtomically(dir.file("Tavi") + "/HKEY_CURRENT_USER.reg", Bytes("x"));
        FAIL() << "no error";
    } catch (const RegisterError& e) {
        EXPECT_NE(std::string(e.what()).find("を作成できません"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadText(dir.file("Tavi")), "a file where the folder should be");
}
