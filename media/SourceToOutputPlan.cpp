/*
 * Builds a fresh two-node graph, wrapping source and output each in a Node under its given name,
 * connects source to output and returns the plan RenderPlanBuilder makes from that graph.
 */
#include "media/SourceToOutputPlan.h"

#include "media/Graph.h"
#include "media/Node.h"
#include "media/RenderPlanBuilder.h"

namespace media::audio {

std::shared_ptr<RenderPlan> sourceToOutputPlan(const QString &sourceName, std::shared_ptr<AudioNode> source,
                                               const QString &outputName, std::shared_ptr<AudioNode> output)
{
    media::graph::Graph<Node> graph;
    auto from = std::make_shared<Node>(sourceName, std::move(source));
    auto to = std::make_shared<Node>(outputName, std::move(output));
    graph.addNode(from);
    graph.addNode(to);
    graph.connect(from, to);
    return RenderPlanBuilder(graph).build();
}

} // namespace media::audio
