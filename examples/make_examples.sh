#!/usr/bin/env bash
# Rebuilds the example models with the project's builder (run from anywhere
# after building; needs the builder's templates in data/build/).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="${1:-$root/build}/tools/Quillonp_build/Quillonp_build"
# An 11-base-pair stem closed by a GAAA tetraloop (26 nucleotides).
"$build" --data "$root/data" GGAGCACUGCCGAAAGGCAGUGCUCC '(((((((((((....)))))))))))' "$here/hairpin/hairpin.pdb"
# A self-complementary 12-base-pair duplex (two chains of 12 nucleotides).
"$build" --data "$root/data" 'GGCAUGCAUGCC&GGCAUGCAUGCC' '((((((((((((&))))))))))))' "$here/duplex/duplex.pdb"
