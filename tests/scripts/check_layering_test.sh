#!/usr/bin/env bash
# The layering check on small trees: an include that runs back up the layer table, a folder missing from the
# table and a user-interface header in the core each fail it; includes of the same or a lower layer pass.
set -uo pipefail
check="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-layering"
failures=0

tree() {  # a fresh tree with one file a layer, each including only what lies below it
  root=$(mktemp -d)
  mkdir -p "$root"/Hearthcore/Core/{Foundation,Encryption,Model,Storage,Libs/keyloom/src} "$root"/Hearthcore/Platform
  echo '#include <vector>' > "$root/Hearthcore/Core/Foundation/Log.h"
  printf '#include "Core/Foundation/Log.h"\n' > "$root/Hearthcore/Platform/Paths.h"
  printf '#include "keyloom.h"\n#include "Core/Foundation/Log.h"\n#include "Platform/Paths.h"\n' \
    > "$root/Hearthcore/Core/Encryption/Bridge.h"
  printf '#include "Core/Model/Item.h"\n#include "Core/Encryption/Bridge.h"\n' > "$root/Hearthcore/Core/Model/Item.h"
  printf '#include "Core/Model/Item.h"\n' > "$root/Hearthcore/Core/Storage/Store.cpp"
  echo '#include <openssl/evp.h>' > "$root/Hearthcore/Core/Libs/keyloom/src/core.cpp"
  echo "$root"
}

expect() {  # expect <pass|fail> <what> <text the output must hold> [setup command run in the tree]
  local want=$1 what=$2 text=$3 setup=${4:-true} root out rc
  root=$(tree)
  (cd "$root" && eval "$setup")
  out=$("$check" "$root" 2>&1); rc=$?
  if { [ "$want" = pass ] && [ $rc -ne 0 ]; } || { [ "$want" = fail ] && [ $rc -eq 0 ]; } ||
     ! grep -qF -- "$text" <<<"$out"; then
    echo "FAILED: $what (exit $rc)"; echo "$out" | sed 's/^/    /'; failures=$((failures + 1))
  else
    echo "ok: $what"
  fi
  rm -rf "$root"
}

expect pass "includes of the same and lower layers" "layering: ok"
expect fail "Foundation including Storage" 'Foundation/Log.h:2 includes "Core/Storage/Store.h": Core/Foundation sits below Core/Storage' \
  'echo "#include \"Core/Storage/Store.h\"" >> Hearthcore/Core/Foundation/Log.h'
expect fail "Platform including Encryption" 'Core/Encryption' \
  'echo "#include \"Core/Encryption/Bridge.h\"" >> Hearthcore/Platform/Paths.h'
expect fail "Model including Search, a higher layer with no folder yet" 'Core/Model sits below Core/Search' \
  'echo "#include \"Core/Search/SearchService.h\"" >> Hearthcore/Core/Model/Item.h'
expect fail "an include written from the checkout running back up" 'Foundation/Log.h:2 includes "Hearthcore/Core/Storage/Store.h": Core/Foundation sits below Core/Storage' \
  'echo "#include \"Hearthcore/Core/Storage/Store.h\"" >> Hearthcore/Core/Foundation/Log.h'
expect fail "the platform layer inside Core including a layer above it" 'Core/Platform/Paths.h:2 includes "Hearthcore/Core/Encryption/Bridge.h": Platform sits below Core/Encryption' \
  'mkdir -p Hearthcore/Core/Platform && mv Hearthcore/Platform/Paths.h Hearthcore/Core/Platform/ && rmdir Hearthcore/Platform && echo "#include \"Hearthcore/Core/Encryption/Bridge.h\"" >> Hearthcore/Core/Platform/Paths.h'
expect pass "the kit in clusters, written from the checkout" "layering: ok" \
  'mkdir -p Hearthcore/Desktop/Views Hearthcore/Screens/Lock && printf "#include <QWidget>\n#include \"Hearthcore/Core/Model/Item.h\"\n" > Hearthcore/Desktop/Views/View.h && echo "#include \"Hearthcore/Desktop/Views/View.h\"" > Hearthcore/Screens/Lock/Lock.cpp'
expect fail "a subsystem folder missing from the table" 'Hearthcore/Core/Gadgets is not in the layer table' \
  'mkdir Hearthcore/Core/Gadgets && touch Hearthcore/Core/Gadgets/G.h'
expect fail "an include of a folder missing from the table" 'from a folder not in the layer table' \
  'echo "#include \"Core/Gadgets/G.h\"" >> Hearthcore/Core/Storage/Store.cpp'
expect fail "Qt in the core" 'includes a user-interface or program header' \
  'echo "#include <QWidget>" >> Hearthcore/Core/Model/Item.h'
expect fail "the crypto core including the core types" 'which is not part of the crypto core' \
  'echo "#include \"Core/Foundation/Log.h\"" >> Hearthcore/Core/Libs/keyloom/src/core.cpp'
expect pass "the screens including the kit, the kit including Qt" "layering: ok" \
  'mkdir -p Hearthcore/Desktop Hearthcore/Screens && printf "#include <QWidget>\n#include \"Core/Model/Item.h\"\n" > Hearthcore/Desktop/View.h && echo "#include \"Desktop/View.h\"" > Hearthcore/Screens/Lock.cpp'
expect fail "the kit including a screen" 'Hearthcore/Desktop/View.h:1 includes "Screens/Lock.h": Desktop sits below Screens' \
  'mkdir -p Hearthcore/Desktop Hearthcore/Screens && echo "#include \"Screens/Lock.h\"" > Hearthcore/Desktop/View.h && touch Hearthcore/Screens/Lock.h'
expect fail "the platform layer including the screens" 'includes a user-interface or program header' \
  'echo "#include \"Screens/Lock.h\"" >> Hearthcore/Platform/Paths.h'
expect fail "a Qt timer in a screen" 'Hearthcore/Screens/Lock.cpp times work with a Qt timer' \
  'mkdir -p Hearthcore/Screens && printf "#include <QTimer>\nvoid f() { QTimer::singleShot(10, [] {}); }\n" > Hearthcore/Screens/Lock.cpp'
expect pass "the app's link including the core and the platform" "layering: ok" \
  'mkdir -p Quenlock/Link && printf "#include \"Core/Foundation/Log.h\"\n#include \"Platform/Paths.h\"\n#include \"HelperJobs.h\"\n" > Quenlock/Link/AgentHandler.cpp'
expect fail "the app's link including widgets" 'Quenlock/Link/AgentHandler.cpp includes a widget, kit, screen or program header' \
  'mkdir -p Quenlock/Link && echo "#include <QtWidgets/QWidget>" > Quenlock/Link/AgentHandler.cpp'
expect fail "the app's link including the helper's program" 'Quenlock/Link/HelperJobs.h includes a widget, kit, screen or program header' \
  'mkdir -p Quenlock/Link && echo "#include \"QuenlockHelper/Agent/Agent.h\"" > Quenlock/Link/HelperJobs.h'
expect fail "the app's link including the kit" 'includes a widget, kit, screen or program header' \
  'mkdir -p Quenlock/Link && echo "#include \"Desktop/Layer.h\"" > Quenlock/Link/HelperJobs.h'
expect pass "a flow including its own folder, Common, the shell's screen bases and the shared screens" "layering: ok" \
  'mkdir -p Quenlock/Screens/SignUp Quenlock/Screens/Common Quenlock/Shell && touch Quenlock/Shell/ViewController.h Quenlock/Shell/MainWindowController.h && printf "#include \"Quenlock/Screens/SignUp/Form.h\"\n#include \"Quenlock/Screens/Common/Texts.h\"\n#include \"Quenlock/Shell/ViewController.h\"\n#include \"ViewController.h\"\n#include \"Screens/LockScreenController.h\"\n" > Quenlock/Screens/SignUp/Form.cpp'
expect fail "a flow including another flow" 'Quenlock/Screens/SignUp/Form.cpp:1 includes "Quenlock/Screens/Settings/Pane.h": the flow SignUp may not include the flow Settings' \
  'mkdir -p Quenlock/Screens/SignUp && echo "#include \"Quenlock/Screens/Settings/Pane.h\"" > Quenlock/Screens/SignUp/Form.cpp'
expect fail "Common including a flow" 'the flow Common may not include the flow SignUp' \
  'mkdir -p Quenlock/Screens/Common && echo "#include \"Quenlock/Screens/SignUp/Form.h\"" > Quenlock/Screens/Common/Texts.cpp'
expect fail "a flow including the shell's main window" "a flow includes only the shell's screen bases" \
  'mkdir -p Quenlock/Screens/SignUp Quenlock/Shell && touch Quenlock/Shell/MainWindowController.h && echo "#include \"MainWindowController.h\"" > Quenlock/Screens/SignUp/Form.cpp'
expect pass "the local web service including the crypto core's interface" "layering: ok" \
  'mkdir LocalWebService && echo "#include \"keyloom.h\"" > LocalWebService/Server.cpp'
expect fail "the local web service including Hearthcore" 'LocalWebService/Server.cpp includes a header of Hearthcore' \
  'mkdir LocalWebService && echo "#include \"Core/Storage/Database.h\"" > LocalWebService/Server.cpp'

[ $failures -eq 0 ] && echo "layering check: all cases passed"
exit $((failures > 0))
