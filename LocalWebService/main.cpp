// QuenlockLocalService: the account and sync server for a client on this machine, in the foreground.
#include <signal.h>

#include <cstring>
#include <iostream>
#include <string>

#include "LocalWebService/LocalService.h"

namespace {

void usage(std::ostream &out) {
    out << "Usage: QuenlockLocalService [options]\n"
           "Serves the account and sync web service over HTTPS on 127.0.0.1 until interrupted.\n\n"
           "  --data DIR           data folder (default $XDG_DATA_HOME/QuenlockLocalService); made 0700, and\n"
           "                       locked: a second service on it refuses to start\n"
           "  --port N             port on 127.0.0.1 (default 0: a free port)\n"
           "  --threads N          connections served at once (default 64)\n"
           "  --max-body BYTES     largest request body; larger ones get 413 (default 16 MiB)\n"
           "  --lenient-counters   record replayed or out-of-window client counters instead of refusing them\n"
           "  --public-suffix-list FILE  the list served at /list/public_suffix_list.dat\n"
           "  --favicons DIR       the icon set served as /favicons/v1.4/favicons.zip\n"
           "  --update-feed FILE   the update feed (JSON: \"version\", \"release_notes_url\") served, signed, at\n"
           "                       /update/feed; needs --update-feed-key\n"
           "  --update-feed-key FILE  the Base64 of the 32-byte Ed25519 seed that signs the update feed\n"
           "  --log-requests       method, path and status of each request on stderr\n"
           "  --help               this text\n\n"
           "On start it writes DIR/service.json (0600): the API and site roots, the download addresses, the CA\n"
           "file, the SPKI SHA-256 pins and the update feed's address and key. A client is pointed at it with\n"
           "QUENLOCK_SERVICE=DIR/service.json.\n";
}

}  // namespace

int main(int argc, char **argv) {
    localservice::ServiceOptions options;
#ifdef QL_LOCAL_SERVICE_FAVICONS
    options.favicon_dir = QL_LOCAL_SERVICE_FAVICONS;
#endif
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << arg << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        auto number = [&]() -> long long {
            std::string v = value();
            try {
                size_t used = 0;
                long long n = std::stoll(v, &used);
                if (used == v.size() && n >= 0) return n;
            } catch (const std::exception &) {
            }
            std::cerr << arg << " needs a non-negative number\n";
            std::exit(2);
        };
        if (arg == "--help" || arg == "-h") {
            usage(std::cout);
            return 0;
        } else if (arg == "--data") {
            options.data_dir = value();
        } else if (arg == "--port") {
            long long port = number();
            if (port > 65535) {
                std::cerr << "--port must be at most 65535\n";
                return 2;
            }
            options.port = static_cast<int>(port);
        } else if (arg == "--threads") {
            options.threads = static_cast<int>(std::min(number(), 256LL));
        } else if (arg == "--max-body") {
            options.max_body_bytes = static_cast<size_t>(number());
        } else if (arg == "--lenient-counters") {
            options.lenient_counters = true;
        } else if (arg == "--public-suffix-list") {
            options.public_suffix_file = value();
        } else if (arg == "--favicons") {
            options.favicon_dir = value();
        } else if (arg == "--update-feed") {
            options.update_feed_file = value();
        } else if (arg == "--update-feed-key") {
            options.update_feed_key_file = value();
        } else if (arg == "--log-requests") {
            options.log_requests = true;
        } else {
            std::cerr << "unknown option " << arg << "\n";
            usage(std::cerr);
            return 2;
        }
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the server's threads inherit the mask

    localservice::LocalService service(options);
    try {
        service.start();
    } catch (const std::exception &e) {
        std::cerr << "QuenlockLocalService: " << e.what() << "\n";
        return 1;
    }
    const std::string data_dir = options.data_dir.empty() ? localservice::default_data_dir() : options.data_dir;
    std::cout << "QuenlockLocalService listening on " << service.root() << "\n"
              << "QUENLOCK_SERVICE=" << localservice::service_file_path(data_dir) << std::endl;
    int received = 0;
    sigwait(&signals, &received);
    service.stop();
    return 0;
}
