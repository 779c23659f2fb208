/*
 * Builds a flat vector of nodes from the structure model's tables and serves it to Qt views as a
 * one-column tree. A node's id is its position in that vector and is stored as the internal id of
 * each QModelIndex, so index, parent and rowCount answer by lookup without pointers. Three vectors
 * map a net, device or variable table index to its node id for netIndex, deviceIndex and
 * variableIndex. rebuild and clear replace everything inside a model reset, so views drop every
 * index they held.
 */
#include "viewer/core/tree_model.h"

#include "viewer/core/structure_model.h"

#include "viewer/core/names.h"

namespace viewer_core {

TreeModel::TreeModel(QObject *parent) : QAbstractItemModel(parent) {}

void TreeModel::clear()
{
    beginResetModel();
    m_nodes.clear();
    m_netNodes.clear();
    m_deviceNodes.clear();
    m_variableNodes.clear();
    endResetModel();
}

void TreeModel::rebuild(const StructureModel &model)
{
    beginResetModel();
    m_nodes.clear();
    // Table entries that no net reaches keep -1 here, so looking them up gives an invalid
    // QModelIndex.
    m_netNodes.assign(model.NetTable.size(), -1);
    m_deviceNodes.assign(model.DeviceTable.size(), -1);
    m_variableNodes.assign(model.VariableTable.size(), -1);
    // One node per table entry plus the root; a device listed under two nets is added twice, which
    // goes beyond this estimate.
    m_nodes.reserve(1 + model.NetTable.size() + model.DeviceTable.size() + model.VariableTable.size());

    // A node's row is its parent's child count before it is appended, so rows run 0, 1, 2 in
    // insertion order. The parent is always an earlier node, so m_nodes[parent] is read before
    // push_back can move the vector.
    auto add = [this](TreeNodeKind kind, int index, int parent, const QString &text) {
        const int id = static_cast<int>(m_nodes.size());
        Node node;
        node.ref = {kind, index};
        node.parent = parent;
        node.text = text;
        if (parent >= 0) {
            node.row = static_cast<int>(m_nodes[parent].children.size());
            m_nodes[parent].children.push_back(id);
        }
        m_nodes.push_back(std::move(node));
        return id;
    };
    const int root = add(TreeNodeKind::Project, -1, -1, model.RootName);
    const int devices = static_cast<int>(model.DeviceTable.size());
    const int variables = static_cast<int>(model.VariableTable.size());
    for (int n = 0; n < static_cast<int>(model.NetTable.size()); ++n) {
        const TSit &net = model.NetTable[n];
        const int netId = add(TreeNodeKind::Net, n, root, net.Name);
        m_netNodes[n] = netId;
        // Device and variable numbers outside their tables are skipped, so a broken reference
        // leaves a gap. When an entry appears under several parents, the lookup vector keeps the
        // last node added.
        for (const int d : net.Devices) {
            if (d < 0 || d >= devices)
                continue;
            const TPristroj &device = model.DeviceTable[d];
            const int deviceId = add(TreeNodeKind::Device, d, netId, device.Name);
            m_deviceNodes[d] = deviceId;
            for (const int v : device.Variables) {
                if (v < 0 || v >= variables)
                    continue;
                m_variableNodes[v] = add(TreeNodeKind::Variable, v, deviceId, model.VariableTable[v].Name);
            }
        }
    }
    endResetModel();
}

QModelIndex TreeModel::indexOfNode(int id) const
{
    if (id < 0 || id >= static_cast<int>(m_nodes.size()))
        return {};
    // The row is taken from the node so this index equals the one index() builds from the parent.
    return createIndex(m_nodes[id].row, 0, static_cast<quintptr>(id));
}

int TreeModel::idOf(const QModelIndex &index) const
{
    // An index of another model, or one whose id lies outside the current nodes, yields -1, which
    // every caller here treats as no node.
    if (!index.isValid() || index.model() != this)
        return -1;
    const auto id = static_cast<int>(index.internalId());
    return id >= 0 && id < static_cast<int>(m_nodes.size()) ? id : -1;
}

QModelIndex TreeModel::rootIndex() const
{
    return indexOfNode(m_nodes.empty() ? -1 : 0);
}

TreeModel::NodeRef TreeModel::nodeOf(const QModelIndex &index) const
{
    const int id = idOf(index);
    return id < 0 ? NodeRef{} : m_nodes[id].ref;
}

namespace {
// Bounds-checked lookup: a table index outside the vector gives -1, which indexOfNode turns into
// an invalid index.
int at(const std::vector<int> &ids, int i)
{
    return i >= 0 && i < static_cast<int>(ids.size()) ? ids[i] : -1;
}
}  // namespace

QModelIndex TreeModel::netIndex(int net) const { return indexOfNode(at(m_netNodes, net)); }
QModelIndex TreeModel::deviceIndex(int device) const { return indexOfNode(at(m_deviceNodes, device)); }
QModelIndex TreeModel::variableIndex(int variable) const { return indexOfNode(at(m_variableNodes, variable)); }

QString TreeModel::text(const QModelIndex &index) const
{
    const int id = idOf(index);
    return id < 0 ? QString() : m_nodes[id].text;
}

void TreeModel::setText(const QModelIndex &index, const QString &text)
{
    const int id = idOf(index);
    if (id < 0)
        return;
    m_nodes[id].text = text;
    // Only the text changes, so views get one display change instead of a reset.
    emit dataChanged(index, index, {Qt::DisplayRole});
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    // The invisible top level has exactly one row, the root, and only while a tree is built.
    if (!parent.isValid())
        return row == 0 && !m_nodes.empty() ? indexOfNode(0) : QModelIndex();
    const int id = idOf(parent);
    if (id < 0 || row >= static_cast<int>(m_nodes[id].children.size()))
        return {};
    return indexOfNode(m_nodes[id].children[row]);
}

QModelIndex TreeModel::parent(const QModelIndex &child) const
{
    const int id = idOf(child);
    // The root's parent is -1, which indexOfNode turns into the invalid top-level index.
    return id < 0 ? QModelIndex() : indexOfNode(m_nodes[id].parent);
}

int TreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return m_nodes.empty() ? 0 : 1;
    // Only column 0 has children.
    if (parent.column() != 0)
        return 0;
    const int id = idOf(parent);
    return id < 0 ? 0 : static_cast<int>(m_nodes[id].children.size());
}

int TreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant TreeModel::data(const QModelIndex &index, int role) const
{
    const int id = idOf(index);
    if (id < 0)
        return {};
    // The tooltip repeats the display text, so a name cut off by a narrow column can still be
    // read.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return m_nodes[id].text;
    return {};
}

} // namespace viewer_core
