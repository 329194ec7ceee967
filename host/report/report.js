// The script of an mcsim report page: draws each chart (its Vega-Lite JSON in the JSON
// script element after its container) when it comes near the screen, so that a report of a
// thousand fields opens at once; a chart in a closed section is drawn when the section opens.
// window.mcsimReport.renderAll() draws every chart and resolves when all are drawn.
(function () {
  'use strict';
  var config = JSON.parse(document.getElementById('mcsim-chart-config').textContent);
  var options = {actions: false, renderer: 'svg', ast: true, mode: 'vega-lite', config: config};
  var charts = Array.prototype.slice.call(document.querySelectorAll('div.chart'));
  var failures = 0;

  function render(el) {
    if (el.mcsimDrawn) {
      return el.mcsimDrawn;
    }
    var chart = JSON.parse(el.nextElementSibling.textContent);
    el.mcsimDrawn = vegaEmbed(el, chart, options).then(function (result) {
      el.classList.add('drawn');
      return result;
    }, function (error) {
      failures += 1;
      el.classList.add('failed');
      el.textContent = 'This chart could not be drawn: ' + error.message;
      console.error('mcsim report: a chart could not be drawn:', error);
    });
    return el.mcsimDrawn;
  }

  if ('IntersectionObserver' in window) {
    var observer = new IntersectionObserver(function (entries) {
      entries.forEach(function (entry) {
        if (entry.isIntersecting) {
          observer.unobserve(entry.target);
          render(entry.target);
        }
      });
    }, {rootMargin: '800px 0px'});
    charts.forEach(function (el) { observer.observe(el); });
  } else {
    charts.forEach(render);
  }

  window.mcsimReport = {
    charts: charts.length,
    failures: function () { return failures; },
    renderAll: function () {
      return Promise.all(charts.map(render)).then(function () { return charts.length; });
    }
  };
})();
