// The unit-free rules' scan and steps on rows: the exact scan, and exact steps carried from step to
// step over its sums and boundary list.
#include "clustering/exactscan.h"
#include "clustering/rowscan.h"

#include <optional>

namespace {

class ExactScanSteps final : public RowScanSteps
{
public:
    explicit ExactScanSteps(const RowSource &points)
        : points(points)
    {}
    qint64 scan(const RowCaTable &ca, qint64 capacity) override
    {
        steps.reset();
        const CaView view{ca.values.data(), ca.rows, ca.k, ca.d, qsizetype(ca.k) * (ca.d + 1)};
        const qint64 read = exactScan(points, view, sums, list, nullptr, capacity);
        steps.emplace(sums, list);
        return read;
    }
    qint64 boundaryCount() const override { return list.size(); }
    void step(int row, const double *centres, double *next) override { steps->step(row, centres, next); }

private:
    const RowSource &points;
    ExactRowSums sums;
    BoundaryRowList list;
    std::optional<ExactStepSums> steps; // over the last scan's sums and list
};

} // namespace

std::unique_ptr<RowScanSteps> exactScanSteps(const RowSource &points, int)
{
    return std::make_unique<ExactScanSteps>(points);
}
