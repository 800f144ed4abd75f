#!/bin/bash
# SPDX-License-Identifier: MIT
# The tree is in the kit's one style (.clang-format at the root): clang-format --dry-run -Werror
# over every C and C++ file git knows of, tracked or new; ignored files (the build trees and
# what they generate) are not the tree's, but what the build generates from the tree's templates
# (every file under a generated/ folder of BUILD_DIR) is checked with it: the templates are
# written so that what they make is in the style too. The kernel modules under
# kernelboard/module follow the kernel's style, with a .clang-format of their own, and are left
# out.
#   check-format.sh CLANG_FORMAT SOURCE_DIR BUILD_DIR
set -euo pipefail
clang_format=$1 source_dir=$2 build_dir=$3
command -v "$clang_format" >/dev/null || { echo "no $clang_format: install clang-format"; exit 1; }
cd "$source_dir"
listed=$(git ls-files --cached --others --exclude-standard -- '*.c' '*.cpp' '*.h' \
  ':!:kernelboard/module/' 2>/dev/null) || { echo "skipped: $source_dir is not a git checkout"; exit 77; }
files=()
while IFS= read -r file; do
  [[ -f $file ]] && files+=("$file") # a file deleted but not yet committed is still listed
done <<<"$listed"
((${#files[@]})) || { echo "no C or C++ files found in $source_dir"; exit 1; }
generated=()
while IFS= read -r -d '' file; do
  generated+=("$file")
done < <(find "$build_dir" -path '*/CMakeFiles' -prune -o -path '*/generated/*' -type f \
  \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0)
((${#generated[@]})) || { echo "nothing generated in $build_dir: build it first"; exit 1; }
"$clang_format" --dry-run -Werror "${files[@]}" "${generated[@]}"
echo "${#files[@]} files and ${#generated[@]} generated ones in the kit's style ($("$clang_format" --version))"
