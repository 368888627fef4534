#include "privatemounts.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool failed(std::string* what, const std::string& step)
{
    *what = step;
    return false;
}

bool enterPrivateNamespace(std::string* what)
{
    if (unshare(CLONE_NEWNS) != 0)
        return failed(what, "unshare(CLONE_NEWNS)");
    // Nothing mounted from here on reaches the rest of the system.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failed(what, "mount --make-rprivate /");
    return true;
}

// The real folder, reached through a bind mount while `dir` is covered.
std::string realView(const std::string& dir)
{
    return dir + ".real";
}

bool copyFile(const std::string& from, const std::string& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = out >= 0;
    char buf[65536];
    ssize_t n;
    while (ok && (n = ::read(in, buf, sizeof buf)) > 0)
        ok = ::write(out, buf, size_t(n)) == n;
    ::close(in);
    return (out < 0 || ::close(out) == 0) && ok;
}

// Names of the folders and of the regular files directly in `dir`.
bool listTop(const std::string& dir, std::set<std::string>* folders, std::set<std::string>* files)
{
    DIR* d = opendir(dir.c_str());
    if (!d)
        return false;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        struct stat st;
        if (name == "." || name == ".." || lstat((dir + "/" + name).c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            folders->insert(name);
        else if (S_ISREG(st.st_mode))
            files->insert(name);
    }
    closedir(d);
    return true;
}

}

bool mountReadOnly(const std::string& dir, std::string* what)
{
    if (!enterPrivateNamespace(what))
        return false;
    if (mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return failed(what, "mount --bind " + dir);
    if (mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return failed(what, "mount -o remount,bind,ro " + dir);
    return true;
}

bool mountSmallFilesystem(const std::string& dir, unsigned long long bytes, std::string* what)
{
    if (!enterPrivateNamespace(what))
        return false;
    const std::string real = realView(dir);
    if (::mkdir(real.c_str(), 0700) != 0)
        return failed(what, "mkdir " + real);
    if (mount(dir.c_str(), real.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return failed(what, "mount --bind " + dir + " " + real);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return failed(what, "mount -t tmpfs -o " + options + " " + dir);
    std::set<std::string> folders, files;
    if (!listTop(real, &folders, &files))
        return failed(what, "list " + real);
    for (const std::string& name : folders) {
        const std::string inside = dir + "/" + name;
        if (::mkdir(inside.c_str(), 0755) != 0
            || mount((real + "/" + name).c_str(), inside.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            return failed(what, "mount --rbind into " + inside);
    }
    for (const std::string& name : files) {
        if (!copyFile(real + "/" + name, dir + "/" + name))
            return failed(what, "copy " + name + " onto the small filesystem");
    }
    return true;
}

bool copyBackSmallFilesystem(const std::string& dir, std::string* what)
{
    const std::string real = realView(dir);
    std::set<std::string> folders, written, before;
    if (!listTop(dir, &folders, &written) || !listTop(real, &folders, &before))
        return failed(what, "list " + dir);
    for (const std::string& name : written) {
        if (!copyFile(dir + "/" + name, real + "/" + name))
            return failed(what, "copy back " + name);
    }
    for (const std::string& name : before) {
        if (!written.count(name) && ::unlink((real + "/" + name).c_str()) != 0)
            return failed(what, "remove " + name);
    }
    if (umount2(real.c_str(), MNT_DETACH) != 0 || ::rmdir(real.c_str()) != 0)
        return failed(what, "remove " + real);
    return true;
}

bool bindFileOver(const std::string& source, const std::string& target, std::string* what)
{
    if (!enterPrivateNamespace(what))
        return false;
    if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return failed(what, "mount --bind " + source + " " + target);
    return true;
}
