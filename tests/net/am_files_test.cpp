// The files the API server serves from its document root beside the API's routes: what is found
// below the root, and the paths that must not reach anything else.
#include <utility>  // before asio: its headers use std::exchange without including it

#include "api_client.h"

#include "net/am.h"
#include "net/am_files.h"

#include <gmock/gmock.h>

#include <boost/filesystem.hpp>

#include <array>
#include <fstream>

namespace fs = boost::filesystem;

namespace {

fs::path document_root;

void write_file(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file.string(), std::ios::binary) << text;
}

std::vector<api_route_t> file_routes() {
  return {am_file_route("/", [] { return document_root; }),
          {"/api/whole", [](am_response* response, am_request*) { response->end("whole"); }, std::nullopt}};
}

constexpr std::array file_families{api_route_family{"", file_routes}};

class am_files_test : public api_server_test {
protected:
  void SetUp() override {
    routes = file_families;
    api_server_test::SetUp();
    const fs::path top = home / "served";
    document_root = top / "resources";
    write_file(document_root / "page.html", "<p>page</p>");
    write_file(document_root / "res" / "lib.min.js", "var lib = 1;");
    write_file(document_root / "res" / "look.css", "p {}");
    write_file(top / "secret.txt", "secret");
    fs::create_symlink(top / "secret.txt", document_root / "out.txt");
    fs::create_symlink(document_root / "res" / "lib.min.js", document_root / "in.js");
    fs::create_symlink(top, document_root / "up");
  }
};

}  // namespace

TEST_F(am_files_test, files_below_the_root_are_served_with_their_type_and_the_cors_header) {
  struct row {
    const char* path;
    const char* body;
    const char* type;
  };
  for (const row& r : {row{"/page.html", "<p>page</p>", "text/html; charset=utf-8"},
                       row{"/res/lib.min.js", "var lib = 1;", "text/javascript; charset=utf-8"},
                       row{"/res/look.css?v=1", "p {}", "text/css; charset=utf-8"},
                       row{"/in.js", "var lib = 1;", "text/javascript; charset=utf-8"}}) {
    const http_answer answer = http_exchange(port, http_get_request(r.path));
    EXPECT_EQ(answer.status_line, "HTTP/1.1 200 OK") << r.path;
    EXPECT_EQ(answer.body, r.body) << r.path;
    EXPECT_EQ(answer.header("Content-Type"), r.type) << r.path;
    EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), "*") << r.path;
  }
}

TEST_F(am_files_test, paths_that_leave_the_root_or_name_no_file_are_not_found) {
  for (const char* path : {"/../secret.txt", "/res/../../secret.txt", "/res/../page.html", "/%2e%2e/secret.txt",
                           "/res%2flib.min.js", "/out.txt", "/up/secret.txt", "/missing.html", "/res", "/res/",
                           "/", "//page.html", "/./page.html", "/res\\lib.min.js"}) {
    const http_answer answer = http_exchange(port, http_get_request(path));
    EXPECT_EQ(answer.status_line, "HTTP/1.1 404 Not Found") << path;
    EXPECT_EQ(answer.body, R"({"code":404,"msg":"Not Found!"})") << path;
  }
}

TEST_F(am_files_test, whole_path_routes_and_hello_come_before_the_files) {
  write_file(document_root / "api" / "whole", "file");
  write_file(document_root / "hello", "file");
  EXPECT_EQ(http_exchange(port, http_get_request("/api/whole")).body, "whole");
  EXPECT_EQ(http_exchange(port, http_get_request("/hello")).body, "Hello World!");
}

TEST_F(am_files_test, a_missing_root_answers_not_found) {
  fs::remove_all(document_root);
  EXPECT_EQ(http_exchange(port, http_get_request("/page.html")).status_line, "HTTP/1.1 404 Not Found");
}
