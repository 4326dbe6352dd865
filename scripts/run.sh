#!/usr/bin/env bash
# Installs the dependencies, builds Grivo, installs Grivo.vst3 into ~/.vst3 and Grivo.lv2 into ~/.lv2 (and
# says so when the Debian package or another copy is installed too: which one hosts load, how to keep one)
# and starts the standalone analyser. Without a display it says where the plug-ins went and analyses a
# built-in demo signal.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -- Grivo_VST3 Grivo_LV2 Grivo_Standalone grivo-analyze

artefacts=build/Source/Grivo_artefacts/Release
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Grivo.vst3" "$HOME/.lv2/Grivo.lv2"
cp -R "$artefacts/VST3/Grivo.vst3" "$HOME/.vst3/"
cp -R "$artefacts/LV2/Grivo.lv2" "$HOME/.lv2/"
echo "Installed the plug-in: $HOME/.vst3/Grivo.vst3 and $HOME/.lv2/Grivo.lv2"
bash scripts/other-copies.sh

if [ -n "${DISPLAY:-}" ]; then
    echo "Starting the standalone analyser: $artefacts/Standalone/Grivo"
    exec "$artefacts/Standalone/Grivo"
fi

echo "No display, so the analyser window was not opened (run $PWD/$artefacts/Standalone/Grivo on a desktop)."
echo "Offline report of the built-in demo song (build/tools/grivo-analyze --demo):"
build/tools/grivo-analyze --demo
echo "The window as it looks at the end of it: build/tools/grivo-analyze --png demo.png --demo"
