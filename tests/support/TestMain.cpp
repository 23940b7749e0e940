// The main() of a folder's test executable: runs the test named by the first argument with
// the remaining arguments, as if it were a program of its own.

#include "TestCase.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace orvanti::test {
namespace {

    std::map<std::string, Entry> &entries()
    {
        static std::map<std::string, Entry> registered;
        return registered;
    }

    QString &current()
    {
        static QString name;
        return name;
    }

} // namespace

Registration::Registration(const char *name, Entry entry)
{
    if (!entries().emplace(name, entry).second) {
        std::fprintf(stderr, "two tests are named %s\n", name);
        std::abort();
    }
}

QString caseName() { return current(); }

QStringList selfArguments(const QStringList &arguments) { return QStringList { current() } + arguments; }

} // namespace orvanti::test

int main(int argc, char **argv)
{
    using namespace orvanti::test;
    const auto found = argc >= 2 ? entries().find(argv[1]) : entries().end();
    if (found == entries().end()) {
        if (argc >= 2)
            std::fprintf(stderr, "no test is named %s\n", argv[1]);
        std::fprintf(stderr, "usage: %s TEST [QTest arguments...]\ntests in this program:\n", argv[0]);
        for (const auto &entry : entries())
            std::fprintf(stderr, "  %s\n", entry.first.c_str());
        return 2;
    }
    current() = QString::fromLocal8Bit(argv[1]);
    // The test sees its own arguments only, with the program's path first.
    std::vector<char *> rest { argv[0] };
    rest.insert(rest.end(), argv + 2, argv + argc);
    rest.push_back(nullptr);
    return found->second(argc - 1, rest.data());
}
