#!/usr/bin/env bash
# Writes the cities of R's maps package (world.cities: about 43,000 cities of 40,000 people and
# more, with capitals; GPL-2) as a CSV of longitude, latitude: a real 2-D data set nobody here
# made. Needs the Debian packages r-base-core and r-cran-maps (scripts/install-deps.sh
# r-base-core r-cran-maps). Usage: export-world-cities.sh OUT.csv
set -euo pipefail
out=${1:?usage: export-world-cities.sh OUT.csv}
Rscript -e 'args <- commandArgs(trailingOnly = TRUE)
suppressMessages(library(maps))
data(world.cities)
write.table(world.cities[, c("long", "lat")], file = args[1], sep = ",", row.names = FALSE,
            col.names = c("x", "y"))' "$out"
