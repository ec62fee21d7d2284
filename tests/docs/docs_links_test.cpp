// Every relative link and image in the repository's Markdown files resolves: to a file
// or folder that exists and, with a #fragment, to a heading of the Markdown file it
// names. Links are read with cmark, so a link inside code is no link, as when the page
// is shown. External links (with a scheme) are not followed. And no file that git tracks
// holds a line left by an unresolved merge.

#include <cmark.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct NodeFree {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};
struct IterFree {
    void operator()(cmark_iter* iter) const { cmark_iter_free(iter); }
};
using Document = std::unique_ptr<cmark_node, NodeFree>;

Document parse(std::string_view markdown) {
    return Document(cmark_parse_document(markdown.data(), markdown.size(), CMARK_OPT_DEFAULT));
}

// Calls `visit` for every node of the document, parents before children.
template <typename Visit>
void forEachNode(cmark_node* root, Visit visit) {
    const std::unique_ptr<cmark_iter, IterFree> iter(cmark_iter_new(root));
    while (cmark_iter_next(iter.get()) != CMARK_EVENT_DONE) {
        if (cmark_iter_get_event_type(iter.get()) == CMARK_EVENT_ENTER) {
            visit(cmark_iter_get_node(iter.get()));
        }
    }
}

// The text of a heading as it reads: its text and code spans, without the markup.
std::string plainText(cmark_node* heading) {
    std::string text;
    forEachNode(heading, [&](cmark_node* node) {
        const auto type = cmark_node_get_type(node);
        if (type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE) {
            text += cmark_node_get_literal(node);
        }
    });
    return text;
}

// The anchor a repository host gives a heading: lower case, blanks as hyphens, and every
// other character dropped but letters, digits, '-' and '_'. Bytes beyond ASCII (letters
// of other scripts) are kept.
std::string slug(std::string_view heading) {
    std::string anchor;
    for (const char c : heading) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || std::isalnum(byte) || c == '-' || c == '_') {
            anchor += static_cast<char>(std::tolower(byte));
        } else if (c == ' ') {
            anchor += '-';
        }
    }
    return anchor;
}

// Every anchor of a Markdown text; a repeated heading gets -1, -2, ... as on the host.
std::set<std::string> anchorsOf(std::string_view markdown) {
    const Document document = parse(markdown);
    std::set<std::string> anchors;
    std::map<std::string, int> seen;
    forEachNode(document.get(), [&](cmark_node* node) {
        if (cmark_node_get_type(node) != CMARK_NODE_HEADING) {
            return;
        }
        const std::string base = slug(plainText(node));
        const int repeat = seen[base]++;
        anchors.insert(repeat == 0 ? base : base + "-" + std::to_string(repeat));
    });
    return anchors;
}

// The destinations of the links and images of a Markdown text, as written.
std::vector<std::string> destinationsOf(std::string_view markdown) {
    const Document document = parse(markdown);
    std::vector<std::string> destinations;
    forEachNode(document.get(), [&](cmark_node* node) {
        const auto type = cmark_node_get_type(node);
        if (type == CMARK_NODE_LINK || type == CMARK_NODE_IMAGE) {
            destinations.emplace_back(cmark_node_get_url(node));
        }
    });
    return destinations;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "scheme:..." (https:, mailto:) or "//host": not a file of the repository.
bool isExternal(std::string_view destination) {
    if (destination.substr(0, 2) == "//") {
        return true;
    }
    const auto colon = destination.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return false;
    }
    for (const char c : destination.substr(0, colon)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

// What is wrong with one destination written in `file`, or empty when it resolves.
std::string problemOf(const fs::path& file, const std::string& destination) {
    if (destination.empty() || isExternal(destination)) {
        return {};
    }
    const auto hash = destination.find('#');
    const std::string pathPart = destination.substr(0, hash);
    const fs::path target = pathPart.empty() ? file : file.parent_path() / pathPart;
    if (!fs::exists(target)) {
        return "no file " + target.lexically_normal().generic_string();
    }
    if (hash == std::string::npos || target.extension() != ".md") {
        return {};
    }
    const std::string anchor = destination.substr(hash + 1);
    if (anchorsOf(readFile(target)).count(anchor) == 0) {
        return "no heading #" + anchor + " in " + target.lexically_normal().generic_string();
    }
    return {};
}

// "(destination): problem" for every link of `file` that does not resolve.
std::vector<std::string> brokenLinks(const fs::path& file) {
    std::vector<std::string> broken;
    for (const std::string& destination : destinationsOf(readFile(file))) {
        if (const std::string problem = problemOf(file, destination); !problem.empty()) {
            broken.push_back("(" + destination + "): " + problem);
        }
    }
    return broken;
}

// The repository's Markdown files: below `root`, outside hidden and build folders.
std::vector<fs::path> markdownFiles(const fs::path& root) {
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory() && (name.front() == '.' || name.rfind("build", 0) == 0)) {
            it.disable_recursion_pending();
        } else if (it->is_regular_file() && it->path().extension() == ".md") {
            files.push_back(it->path());
        }
    }
    return files;
}

// The 1-based numbers of the lines of `text` that a merge leaves at a conflict: those
// that begin "<<<<<<< " or ">>>>>>> ". The "=======" between them is not looked for, as
// a Markdown heading may be underlined so.
std::vector<std::size_t> conflictMarkerLines(std::string_view text) {
    std::vector<std::size_t> lines;
    std::size_t number = 1;
    for (std::size_t begin = 0; begin < text.size(); ++number) {
        const auto end = std::min(text.find('\n', begin), text.size());
        const std::string_view line = text.substr(begin, end - begin);
        if (line.starts_with("<<<<<<< ") || line.starts_with(">>>>>>> ")) {
            lines.push_back(number);
        }
        begin = end + 1;
    }
    return lines;
}

// The files git tracks below `root`, relative to it; empty when `root` is not a git
// checkout or git cannot be run.
std::vector<std::string> trackedFiles(const fs::path& root) {
    const std::string command = "git -C '" + root.string() + "' ls-files -z 2>/dev/null";
    struct PipeClose {
        void operator()(std::FILE* pipe) const { pclose(pipe); }
    };
    const std::unique_ptr<std::FILE, PipeClose> pipe(popen(command.c_str(), "r"));
    std::vector<std::string> files;
    if (!pipe) {
        return files;
    }
    std::string name;
    for (int c; (c = std::fgetc(pipe.get())) != EOF;) {
        if (c == '\0') {
            files.push_back(name);
            name.clear();
        } else {
            name += static_cast<char>(c);
        }
    }
    return files;
}

// --- The checker, on pages of its own -------------------------------------------------

// A folder of small Markdown pages, removed at the end.
class Pages : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("docs_links_test_" + std::to_string(std::random_device()()));
        fs::create_directories(root_ / "docs");
        write("docs/target.md",
              "# Rack runs (--boards)\n\n## Keys\n\n## Keys\n\n### `fault.KIND` values\n");
        write("image.png", "");
    }
    void TearDown() override { fs::remove_all(root_); }

    void write(const std::string& name, const std::string& text) {
        std::ofstream(root_ / name, std::ios::binary) << text;
    }
    std::vector<std::string> brokenIn(const std::string& page) {
        write("page.md", page);
        return brokenLinks(root_ / "page.md");
    }

    fs::path root_;
};

struct LinkCase {
    const char* name;
    const char* page;
    std::size_t broken;  // how many of its links must be reported
};

class LinkCases : public Pages, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkCases, BrokenLinksAreFound) {
    const LinkCase& c = GetParam();
    const auto broken = brokenIn(c.page);
    std::string listed;
    for (const auto& line : broken) {
        listed += "\n  " + line;
    }
    EXPECT_EQ(broken.size(), c.broken) << "page:\n" << c.page << "\nreported:" << listed;
}

INSTANTIATE_TEST_SUITE_P(
    Checker, LinkCases,
    ::testing::Values(
        LinkCase{"FileAndAnchorResolve", "[a](docs/target.md) [b](docs/target.md#keys)\n", 0},
        LinkCase{"MissingFile", "[a](docs/nothere.md)\n", 1},
        LinkCase{"MissingAnchor", "[a](docs/target.md#nothere)\n", 1},
        LinkCase{"PunctuationLeavesTheSlug", "[a](docs/target.md#rack-runs---boards)\n", 0},
        LinkCase{"CodeSpanInHeading", "[a](docs/target.md#faultkind-values)\n", 0},
        LinkCase{"RepeatedHeadingNumbered",
                 "[a](docs/target.md#keys-1)\n[b](docs/target.md#keys-2)\n", 1},
        LinkCase{"AnchorInThisPage", "# Top\n\n[a](#top) [b](#bottom)\n", 1},
        LinkCase{"ImageAndFolder", "![i](image.png) [d](docs/) ![j](missing.png)\n", 1},
        LinkCase{"ReferenceLink", "[a][r]\n\n[r]: docs/gone.md\n", 1},
        LinkCase{"CodeIsNoLink", "`[a](nothere.md)`\n\n```\n[b](nothere.md)\n```\n", 0},
        LinkCase{"ExternalNotFollowed", "[a](https://example.org/x.md) [m](mailto:a@b.c)\n", 0}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// --- The conflict-marker check, on texts of its own -------------------------------------

struct MarkerCase {
    const char* name;
    std::string_view text;
    std::vector<std::size_t> lines;  // the lines that must be reported
};

class MarkerCases : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(MarkerCases, MarkersAreFound) {
    const MarkerCase& c = GetParam();
    EXPECT_EQ(conflictMarkerLines(c.text), c.lines) << "text:\n" << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Checker, MarkerCases,
    ::testing::Values(
        MarkerCase{"WholeConflict", "a\n<<<<<<< HEAD\nb\n=======\nc\n>>>>>>> main\nd\n", {2, 6}},
        MarkerCase{"FirstAndLastLine", "<<<<<<< ours\nx\n>>>>>>> theirs", {1, 3}},
        MarkerCase{"CarriageReturns", "a\r\n>>>>>>> main\r\n", {2}},
        MarkerCase{"NotAtLineStart", "a <<<<<<< HEAD\n `>>>>>>> main`\n", {}},
        MarkerCase{"NoBlankAfter", "<<<<<<<<\n>>>>>>>\n<<<<<<<HEAD\n", {}},
        MarkerCase{"UnderlinedHeading", "Title\n=======\n", {}}),
    [](const ::testing::TestParamInfo<MarkerCase>& info) { return std::string(info.param.name); });

// --- The repository's pages ------------------------------------------------------------

TEST(DocsLinks, EveryRelativeLinkResolves) {
    const fs::path root = FIFO_SOURCE_DIR;
    const auto files = markdownFiles(root);
    ASSERT_FALSE(files.empty()) << "no Markdown file below " << root;
    bool readmeSeen = false;
    for (const auto& file : files) {
        readmeSeen = readmeSeen || file == root / "README.md";
        for (const auto& broken : brokenLinks(file)) {
            ADD_FAILURE() << fs::relative(file, root).generic_string() << ": " << broken;
        }
    }
    EXPECT_TRUE(readmeSeen) << "README.md was not among the files checked";
}

TEST(ConflictMarkers, NoTrackedTextFileHoldsOne) {
    const fs::path root = FIFO_SOURCE_DIR;
    const auto files = trackedFiles(root);
    ASSERT_FALSE(files.empty()) << root
                                << " is not a git checkout (or git is missing): the "
                                   "files to check are those `git ls-files` lists";
    for (const auto& name : files) {
        const std::string text = readFile(root / name);
        if (text.find('\0') != std::string::npos) {
            continue;  // not text
        }
        for (const std::size_t line : conflictMarkerLines(text)) {
            ADD_FAILURE() << name << ":" << line << ": a merge conflict's marker";
        }
    }
}

}  // namespace
