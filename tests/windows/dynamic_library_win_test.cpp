// The driver library is found only in the application's folder or the system folder.
// A BRAXEL.dll in the current directory or on PATH must never be loaded: either is a
// place where another program or user can plant one.
//
// Each case builds its own application folder holding a copy of load_probe, puts the
// simulated BRAXEL.dll where the case says, starts the probe with the case's current
// directory and PATH, and reads which file (if any) the probe loaded.
#include <windows.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Checks which copy of a DLL a separate process loads, by launching it under controlled conditions
// and judging its exit status and printed text. For each row, the fixture makes three sibling
// folders under a root of its own and copies the probe program into one of them. The test body
// then plants the DLL copies, puts the planted PATH folder ahead of the inherited PATH, and hands
// both to the launcher. The launcher blocks until the child has exited, so the folders can be
// removed afterwards.
struct ProbeResult {
    DWORD exitCode = 0;
    std::string output;  // UTF-8
};

std::string toUtf8(const std::wstring& text) {
    // The first call only measures. The length is passed explicitly, so no terminating null is
    // counted: a single U+00E9 gives size 2, and empty text gives 0 and an empty result.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                          nullptr, nullptr);
    return out;
}

// The process environment with PATH replaced, as a block for CreateProcessW.
std::wstring environmentWithPath(const std::wstring& path) {
    std::wstring block;
    wchar_t* strings = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
        // Five characters are compared, so the "=" counts and PATHEXT=... is kept. Case is ignored
        // because Windows often spells the variable "Path".
        if (_wcsnicmp(entry, L"PATH=", 5) != 0) {
            block.append(entry).push_back(L'\0');
        }
    }
    ::FreeEnvironmentStringsW(strings);
    block.append(L"PATH=" + path).push_back(L'\0');
    // The block ends with an empty entry, so this null follows the one that closes the PATH entry.
    block.push_back(L'\0');
    return block;
}

// Runs `program` in `workingDirectory` with PATH set to `path`; collects its standard
// output and exit status.
ProbeResult runProbe(const fs::path& program, const fs::path& workingDirectory,
                     const std::wstring& path) {
    // TRUE makes both pipe ends inheritable. The child needs the write end as its output; the read
    // end is taken out of inheritance below.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        ADD_FAILURE() << "CreatePipe failed: " << ::GetLastError();
        return {};
    }
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    // Quoted so that a folder name with spaces stays one argument. CreateProcessW may write to
    // this buffer, so it must be a modifiable string.
    std::wstring commandLine = L"\"" + program.wstring() + L"\"";
    std::wstring environment = environmentWithPath(path);
    // Handle inheritance must be on for the child to receive the pipe, and the Unicode flag must
    // match the wide-character environment block.
    const BOOL started = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr,
                                          TRUE, CREATE_UNICODE_ENVIRONMENT, environment.data(),
                                          workingDirectory.c_str(), &startup, &process);
    ::CloseHandle(writeEnd);
    ProbeResult result;
    // The recorded failure marks a probe that did not start; the returned exit status is still the
    // default 0.
    if (!started) {
        ADD_FAILURE() << "cannot start " << program.string() << ": " << ::GetLastError();
        ::CloseHandle(readEnd);
        return result;
    }
    char buffer[512];
    DWORD got = 0;
    // Reading comes before waiting, since a child blocked on a full pipe would never exit. The
    // loop ends once the last write end closes, which is why this process closed its own copy
    // after the launch.
    while (::ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
        result.output.append(buffer, got);
    }
    ::CloseHandle(readEnd);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::GetExitCodeProcess(process.hProcess, &result.exitCode);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // The probe ends its line with a newline, which text mode may turn into "\r\n"; either would
    // spoil the path comparison.
    while (!result.output.empty() &&
           (result.output.back() == '\n' || result.output.back() == '\r')) {
        result.output.pop_back();
    }
    return result;
}

enum class Place { applicationFolder, currentDirectory, pathFolder };

struct SearchCase {
    const char* name;
    std::vector<Place> planted;  // where a BRAXEL.dll is put
    bool loaded;
    // Rows that expect no load leave this as {}, which equals applicationFolder but is not read.
    Place loadedFrom;  // when loaded
};

void PrintTo(const SearchCase& c, std::ostream* out) {
    *out << c.name;
}

class SafeSearch : public ::testing::TestWithParam<SearchCase> {
  protected:
    void SetUp() override {
        // Process id and row name keep test processes running at the same time out of each other's
        // folders.
        root_ =
            fs::temp_directory_path() /
            ("fifo-safe-search-" + std::to_string(::GetCurrentProcessId()) + "-" + GetParam().name);
        // Process ids are reused, so a folder left by an earlier run could hold a planted DLL.
        fs::remove_all(root_);
        for (const Place place :
             {Place::applicationFolder, Place::currentDirectory, Place::pathFolder}) {
            fs::create_directories(folder(place));
        }
        fs::copy_file(FIFO_LOAD_PROBE, probe());
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload does not throw, so a file still in use does not fail the row.
        fs::remove_all(root_, ignored);
    }

    fs::path folder(Place place) const {
        switch (place) {
            case Place::applicationFolder:
                return root_ / "application";
            case Place::currentDirectory:
                return root_ / "current";
            case Place::pathFolder:
                return root_ / "on-path";
        }
        return root_;
    }
    fs::path probe() const { return folder(Place::applicationFolder) / "load_probe.exe"; }

    fs::path root_;
};

TEST_P(SafeSearch, LoadsOnlyFromTheApplicationFolder) {
    const SearchCase& c = GetParam();
    for (const Place place : c.planted) {
        fs::copy_file(FIFO_SIM_LIBRARY, folder(place) / "BRAXEL.dll");
    }
    // PATH keeps the system folders so that only the planted folder is new to it.
    std::wstring path = folder(Place::pathFolder).wstring();
    // With no buffer the call returns the size including the null, and with one the length without
    // it: for a PATH of 4 characters, 5 and then 4. The resize drops the extra null.
    if (const DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0); size > 0) {
        std::wstring inherited(size, L'\0');
        inherited.resize(::GetEnvironmentVariableW(L"PATH", inherited.data(), size));
        path += L";" + inherited;
    }

    const ProbeResult result = runProbe(probe(), folder(Place::currentDirectory), path);

    if (c.loaded) {
        ASSERT_EQ(result.exitCode, 0u) << c.name << ": " << result.output;
        const fs::path expected = folder(c.loadedFrom) / "BRAXEL.dll";
        // Compares file identity, not spelling, so case or short names do not matter. The u8string
        // makes the path read as UTF-8, not in the system code page.
        EXPECT_TRUE(fs::equivalent(
            fs::path(std::u8string(result.output.begin(), result.output.end())), expected))
            << c.name << ": loaded " << result.output << ", expected "
            << toUtf8(expected.wstring());
    } else {
        // The probe returns 2 only for a library load error, so a crash does not pass as a
        // refusal.
        EXPECT_EQ(result.exitCode, 2u) << c.name << ": loaded " << result.output;
        EXPECT_NE(result.output.find("Cannot load the driver library BRAXEL.dll"),
                  std::string::npos)
            << c.name << ": " << result.output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Plantings, SafeSearch,
    ::testing::Values(SearchCase{"nowhere", {}, false, {}},
                      SearchCase{"currentDirectoryOnly", {Place::currentDirectory}, false, {}},
                      SearchCase{"pathFolderOnly", {Place::pathFolder}, false, {}},
                      SearchCase{"currentDirectoryAndPathFolder",
                                 {Place::currentDirectory, Place::pathFolder},
                                 false,
                                 {}},
                      SearchCase{"applicationFolderOnly",
                                 {Place::applicationFolder},
                                 true,
                                 Place::applicationFolder},
                      SearchCase{"applicationFolderAndCurrentDirectory",
                                 {Place::currentDirectory, Place::applicationFolder},
                                 true,
                                 Place::applicationFolder}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

}  // namespace
