#!/usr/bin/env bash
# Installs the dependencies, builds Grivo, installs Grivo.vst3 into ~/.vst3 and starts the standalone
# analyser. Without a display it says where the plug-in went and analyses a built-in demo signal.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -- Grivo_VST3 Grivo_Standalone grivo-analyze

artefacts=build/Source/Grivo_artefacts/Release
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Grivo.vst3"
cp -R "$artefacts/VST3/Grivo.vst3" "$HOME/.vst3/"
echo "Installed the plug-in: $HOME/.vst3/Grivo.vst3"

if [ -n "${DISPLAY:-}" ]; then
    echo "Starting the standalone analyser: $artefacts/Standalone/Grivo"
    exec "$artefacts/Standalone/Grivo"
fi

echo "No display, so the analyser window was not opened (run $PWD/$artefacts/Standalone/Grivo on a desktop)."
echo "Offline report of the built-in demo signal (build/tools/grivo-analyze --demo):"
build/tools/grivo-analyze --demo
