// k2apack OUTPUT ROOT FILE...: writes the zip archive OUTPUT (a K2A archive
// of the runtime) holding each FILE under its path relative to ROOT, with
// forward slashes, deflated. OUTPUT is replaced, never appended to.
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

int Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "k2apack: %s: %s\n", what, detail.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: k2apack OUTPUT ROOT FILE...\n");
        return 2;
    }
    const std::filesystem::path output = argv[1];
    const std::filesystem::path root = argv[2];
    // libzip writes the archive to a temporary file of its own and renames it
    // onto OUTPUT at zip_close: readers never see a half-written archive, and
    // OUTPUT stays as it was when anything fails.
    int openError = 0;
    zip_t* archive = zip_open(output.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &openError);
    if (archive == nullptr) {
        zip_error_t detail;
        zip_error_init_with_code(&detail, openError);
        const std::string text = zip_error_strerror(&detail);
        zip_error_fini(&detail);
        return Fail("cannot create", output.string() + ": " + text);
    }
    for (int i = 3; i < argc; i++) {
        const std::filesystem::path file = argv[i];
        const std::string name = std::filesystem::relative(file, root).generic_string();
        if (name.empty() || name.starts_with("..")) {
            zip_discard(archive);
            return Fail("not under the root", file.string());
        }
        zip_source_t* source = zip_source_file(archive, file.c_str(), 0, -1);
        if (source == nullptr) {
            const std::string text = zip_strerror(archive);
            zip_discard(archive);
            return Fail("cannot read", file.string() + ": " + text);
        }
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            const std::string text = zip_strerror(archive);
            zip_source_free(source);
            zip_discard(archive);
            return Fail("cannot add", name + ": " + text);
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    }
    if (zip_close(archive) != 0) {
        const std::string text = zip_strerror(archive);
        zip_discard(archive);
        return Fail("cannot write", output.string() + ": " + text);
    }
    return 0;
}
