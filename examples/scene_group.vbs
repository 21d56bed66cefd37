' Builds a globe scene from script: the scene graph and the demo layers are
' created by ProgID and arranged through ISceneGroup.
'
' Needs OVSceneGraph.dll and OVDemoComponents.dll registered (regsvr32) and
' the Orvex type library registered (regtlb OVSceneGraph.tlb). Run it with
'     cscript //nologo scene_group.vbs
Option Explicit

Dim graph, globe, graticule, places
Set graph = CreateObject("OVSceneGraph.SceneGraph")
Set globe = CreateObject("OVDemo.GlobeLayer")
Set graticule = CreateObject("OVDemo.GraticuleLayer")
Set places = CreateObject("OVDemo.MarkerLayer")

Sub ShowLayers(title)
    Dim i, layer, line
    line = title & ":"
    For i = 0 To graph.GetLayerCount() - 1
        Set layer = graph.GetLayer(i)
        line = line & " " & layer.GetName() & "(" & layer.GetKind() & ")"
    Next
    WScript.Echo line
End Sub

graph.AddLayer places
graph.AddLayer globe
ShowLayers "added"

' Right after the first run of globe layers (kind 1).
graph.InsertLayerAfterKind1 graticule
ShowLayers "inserted"

' By each layer's own order: the globe first, the markers last.
graph.SortLayers
ShowLayers "sorted"

' The globe carries the leading-layer marker: nothing moves in front of it.
graph.MoveLayerEarlier graticule
ShowLayers "graticule earlier"
graph.MoveLayerLater graticule
ShowLayers "graticule later"

Dim found
Set found = graph.FindLayerByName("Places")
WScript.Echo "found: " & found.GetName() & ", kind " & found.GetKind() & ", order " & found.GetOrder()
If graph.FindLayerByName("places") Is Nothing Then WScript.Echo "names are case-sensitive"

' A nested group: a second scene graph holding the graticule.
Dim overlay
Set overlay = CreateObject("OVSceneGraph.SceneGraph")
graph.RemoveLayer graticule
overlay.AddLayer graticule
graph.AddGroup "overlay", overlay
WScript.Echo "groups: " & graph.GetGroupCount() & ", layers in overlay: " & graph.GetGroup("overlay").GetLayerCount()
graph.RemoveAllGroups
overlay.RemoveAllLayers

graph.RemoveAllLayers
ShowLayers "emptied"
WScript.Echo "layers left: " & graph.GetLayerCount()
