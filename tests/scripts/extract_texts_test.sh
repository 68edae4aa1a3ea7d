#!/usr/bin/env bash
# The texts' list for lupdate on a small tree: literal keys (plain, QStringLiteral, split over lines, with
# escapes, with a comment) reach the catalogue under the lookup's context, once each; keys computed at run time are
# named with file and line and left out. Usage: extract_texts_test.sh LUPDATE
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
lupdate="$1"
failures=0
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/Hearthcore/Screens/Common" "$root/Quenlock/Shell"
printf 'inline constexpr const char *kStringTableContext = "Shelf";\n' > "$root/Hearthcore/Screens/Common/Localized.h"
cat > "$root/Quenlock/Shell/Menu.cpp" <<'CPP'
void build() {
    add(localized(QStringLiteral("Lock")));
    add(localized("Lock"));
    add(localized( "Plain" ));
    add(localized(QStringLiteral("Keep it "
                                 "safe")));
    add(localized(QStringLiteral("Say \"hi\"")));
    add(localizedWithComment(QStringLiteral("Open"), QStringLiteral("verb")));
    add(localized(QStringLiteral("On %1").arg(name)));
    add(localized(name));
}
CPP

err=$("$here/scripts/extract-texts" "$root" "$root/texts.cpp" 2>&1 >/dev/null); rc=$?
"$lupdate" -silent -locations none "$root/texts.cpp" -ts "$root/shelf.ts" >/dev/null 2>&1
ts=$(cat "$root/shelf.ts" 2>/dev/null)
check() {  # description, condition
  if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
check "the list is written (exit $rc)" '[ $rc -eq 0 ]'
check "the texts sit under the lookup's context" 'grep -q "<name>Shelf</name>" <<<"$ts"'
for source in 'Lock' 'Plain' 'Keep it safe' 'Say &quot;hi&quot;' 'Open'; do
  check "\"$source\" is listed once" '[ "$(grep -c "<source>$source</source>" <<<"$ts")" = 1 ]'
done
check "the comment tells its use" 'grep -q "<comment>verb</comment>" <<<"$ts"'
check "computed keys are left out" '! grep -q "On %1" <<<"$ts" && [ "$(grep -c "<message>" <<<"$ts")" = 5 ]'
check "computed keys are named by file and line" \
  'grep -q "Quenlock/Shell/Menu.cpp:9:" <<<"$err" && grep -q "Quenlock/Shell/Menu.cpp:10:" <<<"$err"'
exit $((failures > 0))
